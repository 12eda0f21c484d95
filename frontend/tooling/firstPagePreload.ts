import type { Plugin } from 'vite'

/** What the preload needs of a built chunk (a subset of Rollup's output chunk). */
export interface BuiltChunk {
  type: 'chunk' | 'asset'
  fileName: string
  isEntry?: boolean
  facadeModuleId?: string | null
  imports?: string[]
}

/** The pages a window opens on first, by the source files of their route components. */
export const FIRST_PAGES = {
  signIn: ['src/pages/LoginPage.vue'],
  workspace: ['src/components/layout/MainLayout.vue', 'src/pages/WorkspacePage.vue'],
} as const

/** The session key of src/config.ts (`STORAGE_KEYS.token`); the guard sends a window without it to sign-in. */
export const TOKEN_KEY = 'quillora_token'

/**
 * The chunks the given modules' chunks load before they run: theirs and everything they import
 * statically, without the entry chunk, which the page loads anyway.
 */
export function chunkClosure(chunks: readonly BuiltChunk[], modules: readonly string[]): string[] {
  const byFile = new Map(chunks.filter((c) => c.type === 'chunk').map((c) => [c.fileName, c]))
  const roots = [...byFile.values()].filter((c) =>
    modules.some((m) => (c.facadeModuleId ?? '').replace(/\\/g, '/').endsWith('/' + m)),
  )
  const seen = new Set<string>()
  const todo = roots.map((c) => c.fileName)
  while (todo.length > 0) {
    const file = todo.pop()!
    const chunk = byFile.get(file)
    if (seen.has(file) || !chunk || chunk.isEntry) continue
    seen.add(file)
    todo.push(...(chunk.imports ?? []))
  }
  return [...seen].sort()
}

/**
 * A script for the entry page: it asks for the first page's chunks while the entry chunk is still
 * being read, instead of after it has run and the router has found the page. Which page comes first
 * follows the guard: sign-in for every address without a stored session, else the workspace for the
 * start address (and for sign-in, which sends a signed-in author there); other addresses get nothing.
 */
export function firstPageScript(signIn: readonly string[], workspace: readonly string[], base = './'): string {
  const list = (files: readonly string[]) => JSON.stringify(files.map((f) => base + f))
  return (
    '(function(){try{' +
    `var t=localStorage.getItem(${JSON.stringify(TOKEN_KEY)}),h=location.hash,` +
    `f=!t?${list(signIn)}:/^(#\\/?)?$|^#\\/(workspace|login)(\\?|$)/.test(h)?${list(workspace)}:null;` +
    'if(!f)return;' +
    'f.forEach(function(u){var l=document.createElement("link");l.rel="modulepreload";l.crossOrigin="";' +
    'l.href=u;document.head.appendChild(l)})' +
    '}catch(e){}})()'
  )
}

/** Puts the first page's preload script into the built entry page. */
export function firstPagePreload(): Plugin {
  return {
    name: 'quillora-first-page-preload',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        if (!ctx.bundle) return
        const chunks = Object.values(ctx.bundle) as BuiltChunk[]
        const signIn = chunkClosure(chunks, FIRST_PAGES.signIn)
        const workspace = chunkClosure(chunks, FIRST_PAGES.workspace)
        return [{ tag: 'script', children: firstPageScript(signIn, workspace), injectTo: 'head' }]
      },
    },
  }
}
