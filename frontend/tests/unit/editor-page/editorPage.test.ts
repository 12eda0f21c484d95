import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeService } from './fakes'
import { AxiosError } from 'axios'
import { flushPromises } from '@vue/test-utils'
import EditorPage from '@/pages/EditorPage.vue'
import type { EditorPageOps } from '@/editor/pageOps'
import { dialogsShown, mountEditorPage, stubFrames, toastsShown, unmountPages } from './pageHarness'

const current = vi.hoisted(() => ({ service: null as ReturnType<typeof import('./fakes').fakeService> | null }))
vi.mock('@/api/chapters', async (original) => ({
  ...(await original<typeof import('@/api/chapters')>()),
  getBookStructure: (id: number) => current.service!.api.getBookStructure(id),
  getChapter: (id: number) => current.service!.api.getChapter(id),
  updateChapter: (id: number, fields: never) => current.service!.api.updateChapter(id, fields),
  createChapter: (bookId: number) => current.service!.createChapter(bookId),
}))

// Each case mounts the whole page with Naive UI's providers, which takes seconds on a busy machine;
// nothing here waits on real time but that, so a generous limit only separates slow from stuck.
vi.setConfig({ testTimeout: 30_000 })

let service: ReturnType<typeof fakeService>
beforeEach(() => {
  service = fakeService()
  current.service = service
  localStorage.clear()
})
afterEach(() => {
  unmountPages()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

async function opened(props: { bookId: string; chapterId?: string } = { bookId: '7', chapterId: '1' }) {
  const mounted = await mountEditorPage({ path: `/editor/${props.bookId}${props.chapterId ? `/${props.chapterId}` : ''}` })
  const ops = mounted.wrapper.findComponent(EditorPage).vm as unknown as EditorPageOps
  const type = (text: string) => {
    ops.session.state.content += text
    ops.markChapterDirty()
  }
  return { ...mounted, ops, s: ops.session.state, type }
}

function unloadAsked(): boolean {
  const event = new Event('beforeunload', { cancelable: true })
  window.dispatchEvent(event)
  return event.defaultPrevented
}

const title = () => (document.querySelector('.chapter-title-input') as HTMLInputElement | null)?.value

describe('editor page', () => {
  it('takes the book and chapter from its props', async () => {
    await mountEditorPage({ props: { bookId: '7', chapterId: '2' } })
    expect(service.calls.slice(0, 2).map((c) => `${c.op}:${c.id}`)).toEqual(['structure:7', 'get:2'])
    expect(title()).toBe('第二章')
  })
})

describe('leaving the window', () => {
  it('asks before unloading while typed text is in no stored draft, and not once the service has it', async () => {
    const t = await opened()
    t.type('有草稿')
    expect(unloadAsked()).toBe(false)

    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    service.nextFailures.push(new AxiosError('Network Error', 'ERR_NETWORK'))
    t.type('没草稿')
    await t.ops.saveChapter(false)
    expect(t.s.saveState).toBe('error')
    expect(unloadAsked()).toBe(true)
    await t.ops.saveChapter(false)
    await flushPromises()
    expect(service.row(1).content).toBe('雾很大。有草稿没草稿')
    expect(unloadAsked()).toBe(false)
  })
})

describe('dialogs of the page', () => {
  it('the draft question closes with the page, keeps the draft and comes again at the next opening', async () => {
    localStorage.setItem('quillora_draft_2', JSON.stringify({ title: '第二章', content: '灯塔。草稿', saved_remote_at: null, stashed_at: new Date().toISOString() }))
    const t = await opened({ bookId: '7', chapterId: '2' })
    expect(dialogsShown().join()).toContain('发现未上传的本地草稿')
    await t.router.push('/')
    await flushPromises()
    // Gone once its leave transition has run.
    await vi.waitFor(() => expect(dialogsShown()).toEqual([]), { timeout: 20_000 })
    await t.router.push('/editor/7/2')
    await flushPromises()
    expect(dialogsShown().join()).toContain('发现未上传的本地草稿')
  })
})

describe('a book created a moment ago', () => {
  const created = () => service.calls.filter((c) => c.op === 'create').length

  it('opens its first chapter, made once, and the address keeps no mark that would make another', async () => {
    const { router, wrapper } = await mountEditorPage({ path: '/editor/12?new_book=1' })
    await flushPromises()
    const s = (wrapper.findComponent(EditorPage).vm as unknown as EditorPageOps).session.state
    expect(created()).toBe(1)
    const made = service.rows.find((r) => r.book === 12)!
    expect(s.openId).toBe(made.id)
    expect(router.currentRoute.value.fullPath).toBe(`/editor/12/${made.id}`)
    unmountPages()
    // The page opened again at that address, as after a reload: the chapter is there, none is added.
    await mountEditorPage({ path: router.currentRoute.value.fullPath })
    expect(created()).toBe(1)
  })

  it.each([
    ['a book that has chapters opens the first one', '/editor/7?new_book=1', 1],
    ['an empty book opened without the mark stays empty', '/editor/12', null],
  ])('%s, making none', async (_name, path, openId) => {
    const { router } = await mountEditorPage({ path })
    await flushPromises()
    expect(created()).toBe(0)
    expect(router.currentRoute.value.query).toEqual({})
    expect(document.querySelector('.editor-empty') !== null).toBe(openId === null)
  })
})

describe('keys and failures of the page', () => {
  it.each([
    { name: 'Ctrl+S', init: { key: 's', ctrlKey: true }, saves: true },
    { name: 'Ctrl+S with Caps Lock', init: { key: 'S', ctrlKey: true }, saves: true },
    { name: 'Cmd+S', init: { key: 's', metaKey: true }, saves: true },
    { name: 'Ctrl+Shift+S', init: { key: 'S', ctrlKey: true, shiftKey: true }, saves: false },
  ])('$name', async ({ init, saves }) => {
    await opened()
    const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true })
    window.dispatchEvent(event)
    await flushPromises()
    expect(event.defaultPrevented).toBe(saves)
    expect(service.updates()).toHaveLength(saves ? 1 : 0)
  })

  it('a book whose structure fails to load shows the failure in the tree, not a load that never ends', async () => {
    service.nextFailures.push(new AxiosError('Request failed', 'ERR_BAD_REQUEST', undefined, undefined, {
      status: 404, data: { code: 404, message: '作品不存在' }, statusText: '', headers: {}, config: {} as never,
    }))
    await opened({ bookId: '404' })
    expect(toastsShown().join()).toContain('加载结构失败：作品不存在')
    expect(document.querySelector('.tree-failed .load-failure-text')!.textContent).toBe('加载失败：作品不存在')
    expect(document.querySelector('.tree-loading')).toBeNull()
  })
})

describe('the sprint feed', () => {
  it('hands every change of the open chapter to the sprint under its own source key', async () => {
    const { useSprintStore } = await import('@/stores/sprint')
    const frames = stubFrames()
    const { type } = await opened()
    const bump = vi.spyOn(useSprintStore(), 'bumpFromText')
    type('夜色')
    await flushPromises()
    // Counted with the next frame.
    frames.run()
    const [source, text] = bump.mock.lastCall!
    expect(source).toBe('editor:1')
    expect(typeof text === 'string' ? text : text.sample()).toMatch(/夜色$/)
  })

  it('counts a restored draft as no new writing in a running room, and the keystrokes after it', async () => {
    localStorage.setItem('quillora_draft_2', JSON.stringify({ title: '第二章', content: '灯塔。崩溃前写的', saved_remote_at: null, stashed_at: new Date().toISOString() }))
    const { useSprintStore } = await import('@/stores/sprint')
    const frames = stubFrames()
    const t = await opened({ bookId: '7', chapterId: '2' })
    const sprint = useSprintStore()
    sprint.room = { id: 5, status: 'active' } as never
    ;[...document.querySelectorAll<HTMLElement>('.n-dialog .n-button')].find((b) => b.textContent?.includes('恢复本地'))!.click()
    await flushPromises()
    frames.run()
    expect(t.s.content).toBe('灯塔。崩溃前写的')
    expect(sprint.wordsCurrent).toBe(0)
    t.type('又')
    await flushPromises()
    frames.run()
    expect(sprint.wordsCurrent).toBe(1)
  })
})
