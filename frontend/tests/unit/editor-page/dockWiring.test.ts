import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import { fakeService } from './fakes'
import EditorPage from '@/pages/EditorPage.vue'
import ToolDock from '@/components/tool-dock/ToolDock.vue'
import type { EditorPageOps } from '@/editor/pageOps'
import { mountEditorPage, toastsShown, unmountPages } from './pageHarness'
import type { TabInsertRequest } from '@/editor/tabInsert'
import { TAB_INSERT_TEXT } from '@/editor/useEditorPage'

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
  emits: ['edited'],
  setup(_, { expose, emit }) {
    expose({
      // As the editor does: a real insertion reaches the page through its edit event.
      appendAtEnd: (text: string) => {
        if (!text) return false
        appended.push(text)
        emit('edited')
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

async function opened(path = '/editor/7/1', editor: unknown = EditorStandIn) {
  const { wrapper } = await mountEditorPage({ path, stubs: { MarkdownEditor: editor } })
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
    const answers: boolean[] = []
    dock().vm.$emit('insert', '无处安放', { settled: (went: boolean) => answers.push(went) })
    await flushPromises()
    expect(s.content).toBe(before)
    expect(appended).toEqual([])
    expect(answers).toEqual([false])
    expect(toastsShown().join()).toContain(TAB_INSERT_TEXT.noChapter)
  })

  it('a shown chapter takes a tab’s text while the book’s structure failed to load, and says so', async () => {
    current.service!.nextFailures.push(new Error('structure down'))
    const { s, wrapper, dock } = await opened()
    expect(s.structure).toBeNull()
    expect(wrapper.find('.editor-stand-in').exists()).toBe(true)
    const answers: boolean[] = []
    dock().vm.$emit('insert', '她推开门。', { settled: (went: boolean) => answers.push(went) } satisfies TabInsertRequest)
    dock().vm.$emit('insert', '林默')
    await flushPromises()
    expect(appended).toEqual(['她推开门。', '林默'])
    expect(answers).toEqual([true])
    expect(s.saveState).toBe('dirty')
  })

  it('refuses a text decided for another chapter or for text the editor no longer holds; the tab keeps it', async () => {
    const { dock, wrapper } = await opened()
    const ops = wrapper.findComponent(EditorPage).vm as unknown as EditorPageOps
    const generation = ops.session.textGeneration
    const ask = (madeFor: TabInsertRequest['madeFor']) => {
      let answer: boolean | null = null
      dock().vm.$emit('insert', '段落', { madeFor, settled: (went: boolean) => (answer = went) })
      return answer
    }
    expect(ask({ chapterId: 2, generation })).toBe(false)
    await ops.openChapter(2)
    await ops.openChapter(1)
    expect(ask({ chapterId: 1, generation })).toBe(false)
    expect(appended).toEqual([])
    expect(toastsShown().join()).toContain(TAB_INSERT_TEXT.moved)
    expect(ask({ chapterId: 1, generation: ops.session.textGeneration })).toBe(true)
    expect(appended).toEqual(['段落'])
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

  it('in a small window folds the dock to its rail and the tree behind a toggle, and gives them back as it widens', async () => {
    const { wrapper } = await mountEditorPage({ path: '/editor/7/1', stubs: { MarkdownEditor: EditorStandIn }, width: 960 })
    await flushPromises()
    const dock = () => wrapper.findComponent({ name: 'ToolDock' })
    expect(dock().props()).toMatchObject({ collapsed: true, railOnly: true })
    expect(wrapper.find('.chapter-tree').exists()).toBe(false)
    await wrapper.find('.tree-fold-toggle').trigger('click')
    expect(wrapper.find('.chapter-tree.is-folded-open').exists()).toBe(true)
    await wrapper.find('.tree-fold-layer').trigger('click')
    expect(wrapper.find('.chapter-tree').exists()).toBe(false)

    window.innerWidth = 1280
    window.dispatchEvent(new Event('resize'))
    await flushPromises()
    expect(dock().props()).toMatchObject({ collapsed: false, railOnly: false })
    expect(wrapper.find('.chapter-tree').exists()).toBe(true)
    expect(wrapper.find('.tree-fold-toggle').exists()).toBe(false)
  })
})

describe('a tab’s text through the real editor', () => {
  it.each([
    ['after a paragraph', 'x', 'abc', 'x\n\nabc'],
    ['after text stored with its paragraph break', 'x\n\n', 'abc', 'x\n\nabc'],
    ['after a single line feed', 'x\n', 'abc', 'x\n\nabc'],
    ['into an empty chapter', '', 'abc', 'abc'],
    ['of several lines, each its own paragraph', '雾很大。', '甲\n乙', '雾很大。\n\n甲\n\n乙'],
    ['of Markdown signs, kept as text', '雾很大。', '**不粗**', '雾很大。\n\n\\*\\*不粗\\*\\*'],
  ])('%s: %j + %j gives %j', async (_n, content, text, expected) => {
    current.service!.row(1).content = content
    const { s, dock } = await opened('/editor/7/1', false)
    dock().vm.$emit('insert', text)
    await flushPromises()
    expect(s.content).toBe(expected)
    expect(s.saveState).toBe('dirty')
  })

  it('ignores an empty text', async () => {
    const { s, dock } = await opened('/editor/7/1', false)
    dock().vm.$emit('insert', '')
    await flushPromises()
    expect(s.content).toBe('雾很大。')
    expect(s.saveState).not.toBe('dirty')
  })
})
