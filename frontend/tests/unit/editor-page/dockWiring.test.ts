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
const EditorStandIn = defineComponent({
  setup(_, { expose }) {
    expose({
      insertSettingRef: (ref: unknown) => (refsInserted.push(ref), true),
      insertAtCursor: () => {},
      replaceSelection: () => {},
    })
    return () => h('div', { class: 'editor-stand-in' })
  },
})

beforeEach(() => {
  current.service = fakeService()
  localStorage.clear()
  refsInserted.length = 0
})
afterEach(() => {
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
  it('appends a tab’s text to the end of the chapter as its own paragraph and marks it unsaved', async () => {
    const { s, dock } = await opened()
    s.content = '雨停了。'
    dock().vm.$emit('insert', '')
    await flushPromises()
    expect(s.content).toBe('雨停了。')
    expect(s.saveState).not.toBe('dirty')

    dock().vm.$emit('insert', '她推开门。')
    await flushPromises()
    expect(s.content).toBe('雨停了。\n\n她推开门。')
    expect(s.saveState).toBe('dirty')
  })

  it('drops a tab’s text while no chapter is open, rather than putting it anywhere else', async () => {
    const { s, dock } = await opened('/editor/7')
    s.openId = null
    await flushPromises()
    const before = s.content
    dock().vm.$emit('insert', '无处安放')
    await flushPromises()
    expect(s.content).toBe(before)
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
