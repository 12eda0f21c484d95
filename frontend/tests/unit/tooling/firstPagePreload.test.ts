import { afterEach, describe, expect, it } from 'vitest'
import { chunkClosure, firstPageScript, TOKEN_KEY, type BuiltChunk } from '../../../tooling/firstPagePreload'
import { STORAGE_KEYS } from '@/config'

const chunk = (fileName: string, imports: string[], extra: Partial<BuiltChunk> = {}): BuiltChunk => ({
  type: 'chunk',
  fileName,
  imports,
  ...extra,
})

// Entry, two first pages sharing a kit chunk, a page reached only by a dynamic import, a stylesheet asset.
const bundle: BuiltChunk[] = [
  chunk('assets/index-1.js', [], { isEntry: true, facadeModuleId: '/app/src/main.ts' }),
  chunk('assets/LoginPage-2.js', ['assets/index-1.js', 'assets/Input-3.js', 'assets/auth-4.js'], {
    facadeModuleId: '/app/src/pages/LoginPage.vue',
  }),
  chunk('assets/Input-3.js', ['assets/index-1.js']),
  chunk('assets/auth-4.js', ['assets/index-1.js', 'assets/Input-3.js']),
  chunk('assets/WorkspacePage-5.js', ['assets/Input-3.js'], { facadeModuleId: '/app/src/pages/WorkspacePage.vue' }),
  chunk('assets/EditorPage-6.js', ['assets/index-1.js'], { facadeModuleId: '/app/src/pages/EditorPage.vue' }),
  { type: 'asset', fileName: 'assets/LoginPage-7.css' },
]

describe('first page preload', () => {
  afterEach(() => {
    localStorage.clear()
    window.location.hash = ''
    document.head.querySelectorAll('link[rel=modulepreload]').forEach((l) => l.remove())
  })

  it('takes a page chunk with all it imports statically, without the entry chunk or other pages', () => {
    expect(chunkClosure(bundle, ['src/pages/LoginPage.vue'])).toEqual([
      'assets/Input-3.js',
      'assets/LoginPage-2.js',
      'assets/auth-4.js',
    ])
    expect(chunkClosure(bundle, ['src/pages/WorkspacePage.vue', 'src/pages/Missing.vue'])).toEqual([
      'assets/Input-3.js',
      'assets/WorkspacePage-5.js',
    ])
  })

  it.each<[string, string | null, string, string[]]>([
    ['no session, start address', null, '', ['./s.js']],
    ['no session, a page inside', null, '#/editor/3', ['./s.js']],
    ['no session, the overlay', null, '#/overlay/0', ['./s.js']],
    ['signed in, start address', 'tok', '', ['./w.js']],
    ['signed in, #/', 'tok', '#/', ['./w.js']],
    ['signed in, the workspace', 'tok', '#/workspace', ['./w.js']],
    ['signed in, sign-in (sent on to the workspace)', 'tok', '#/login', ['./w.js']],
    ['signed in, another page', 'tok', '#/editor/3', []],
    ['signed in, the overlay', 'tok', '#/overlay/0', []],
  ])('%s: preloads %j', (_name, token, hash, expected) => {
    if (token) localStorage.setItem(TOKEN_KEY, token)
    window.location.hash = hash
    new Function(firstPageScript(['s.js'], ['w.js']))()
    const links = [...document.head.querySelectorAll<HTMLLinkElement>('link[rel=modulepreload]')]
    expect(links.map((l) => l.getAttribute('href'))).toEqual(expected)
  })

  it('reads the session under the key the app stores it under', () => {
    expect(TOKEN_KEY).toBe(STORAGE_KEYS.token)
  })
})
