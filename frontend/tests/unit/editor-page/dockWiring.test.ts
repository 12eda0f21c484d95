import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import { fakeService } from './fakes'
import EditorPage from '@/pages/EditorPage.vue'
import ToolDock from '@/components/tool-dock/ToolDock.vue'
import type { EditorPageOps } from '@/editor/pageOps'
import { mountEditorPage, toastsShown, unmountPages } from './pageHarness'

const current = vi.hoisted(() => ({ service: null as ReturnType<typeof import('./fakes').fakeService> | null }))
vi.mock('@/api/chapters', async (original) => ({
  ...(await original<typeof import('@/api/chapters')>()),
  getBookStructure: (id: number) => current.service!.api.getBookStructure(id),
  getChapter: (id: number) => current.service!.api.getChapter(id),
  updateChapter: (id: number, fields: never) => current.service!.api.updateChapter(id, fields),
}))
vi.setConfig({ testTimeout: 30_000 })

const refsInserted: unknown[] = []
const appended: string[] = []
const EditorStandIn = defineComponent({
  emits: ['change'],
  setup(_, { expose, emit }) {
    expose({
      // As the editor does: a real insertion reaches the page through its change event.
      appendAtEnd: (text: string) => {
        if (!text) return false
        appended.push(text)
        emit('change', text)
        return true
      },
      insertSettingRef: (ref: unknown) => (refsInserted.push(ref), true),
      insertAtCursor: () => {},
      replaceSelection: () => {},
    })
    return () => h('div', { class: 'editor-stand-in' })
  },
})

beforeEach(() => {
  // The autosave timer must not run under a slow machine between an edit and its check.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
  current.service = fakeService()
  localStorage.clear()
  refsInserted.length = 0
  appended.length = 0
})
afterEach(() => {
  vi.useRealTimers()
  unmountPages()
  document.body.innerHTML = ''
})

async function opened(path = '/editor/7/1') {
  const { wrapper } = await mountEditorPage({ path, stubs: { MarkdownEditor: EditorStandIn } })
  const ops = wrapper.findComponent(EditorPage).vm as unknown as EditorPageOps
  const dock = () => wrapper.findComponent(ToolDock)
  return { wrapper, s: ops.session.state, dock }
}

describe('what the dock’s tabs send to the editor page', () => {
  it('hands a tab’s text to the editor’s end, toasts its length and marks the chapter unsaved', async () => {
    const { s, dock } = await opened()
    dock().vm.$emit('insert', '')
    await flushPromises()
    expect(appended).toEqual([])
    expect(s.saveState).not.toBe('dirty')

    dock().vm.$emit('insert', '她推开门。')
    await flushPromises()
    expect(appended).toEqual(['她推开门。'])
    expect(s.saveState).toBe('dirty')
    expect(toastsShown().join()).toContain('已插入到章末（5 字）')
  })

  it('drops a tab’s text while no chapter is open, rather than putting it anywhere else', async () => {
    const { s, dock } = await opened('/editor/7')
    s.openId = null
    await flushPromises()
    const before = s.content
    dock().vm.$emit('insert', '无处安放')
    await flushPromises()
    expect(s.content).toBe(before)
    expect(appended).toEqual([])
  })

  it('inserts a setting reference at the cursor with a toast, and opens the target dialog on edit-target', async () => {
    const { s, dock } = await opened()
    dock().vm.$emit('insertRef', { id: 3, type: 'character', name: '林默', bookId: 7 })
    await flushPromises()
    expect(refsInserted).toEqual([{ id: 3, type: 'character', name: '林默' }])
    expect(s.saveState).toBe('dirty')
    expect(toastsShown().join()).toContain('已插入引用「林默」')

    dock().vm.$emit('edit-target')
    await flushPromises()
    expect(document.querySelector('.chapter-target-dialog')).not.toBeNull()
  })

  it('the dock’s toggle flips the page’s collapsed flag', async () => {
    const { dock } = await opened()
    expect(dock().props('collapsed')).toBe(false)
    dock().vm.$emit('toggle')
    await flushPromises()
    expect(dock().props('collapsed')).toBe(true)
  })
})
