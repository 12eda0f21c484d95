import { vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { NDialogProvider, NMessageProvider } from 'naive-ui'
import { h, type ComponentOptions } from 'vue'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import EditorPage from '@/pages/EditorPage.vue'

const mounted: { unmount(): void }[] = []

/** Unmounts every page mounted by the test, so no window listener outlives it. */
export function unmountPages(): void {
  for (const w of mounted.splice(0)) w.unmount()
}

/** Mounts the editor page under the app's providers; the chapter calls are whatever the test file mocked. */
export async function mountEditorPage(
  options: {
    path?: string
    props?: { bookId: string; chapterId?: string }
    stubs?: Record<string, unknown>
    width?: number
    mixins?: ComponentOptions[]
  } = {},
) {
  // The shell's default window, where the tree and the open dock stand beside the text; jsdom's own
  // 1,024 px would fold the dock to its rail.
  window.innerWidth = options.width ?? 1280
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { name: 'workspace', path: '/', component: { render: () => h('div', { class: 'elsewhere' }) } },
      { name: 'editor', path: '/editor/:bookId/:chapterId?', component: EditorPage, props: true },
    ],
  })
  await router.push(options.path ?? '/')
  await router.isReady()
  const inner = () => (options.props ? h(EditorPage, options.props) : h(RouterView))
  const wrapper = mount(
    { render: () => h(NMessageProvider, () => h(NDialogProvider, inner)) },
    {
      global: { plugins: [router, createPinia()], stubs: { MarkdownEditor: true, transition: false, ...options.stubs }, mixins: options.mixins },
      attachTo: document.body,
    },
  )
  mounted.push(wrapper)
  await flushPromises()
  return { wrapper, router }
}

export const dialogsShown = () => [...document.querySelectorAll('.n-dialog')].map((d) => d.textContent ?? '')
export const toastsShown = () => [...document.querySelectorAll('.n-message')].map((d) => d.textContent ?? '')

/**
 * Animation frames run by the test: `run` calls what waits for the next frame, as one frame does.
 * The stubs go with vi.unstubAllGlobals().
 */
export function stubFrames(): { run(): void; waiting(): number } {
  const waiting = new Map<number, FrameRequestCallback>()
  let next = 1
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    waiting.set(next, callback)
    return next++
  })
  vi.stubGlobal('cancelAnimationFrame', (handle: number) => void waiting.delete(handle))
  return {
    run() {
      const now = [...waiting.values()]
      waiting.clear()
      const time = performance.now()
      for (const callback of now) callback(time)
    },
    waiting: () => waiting.size,
  }
}
