import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeService } from './fakes'
import { AxiosError } from 'axios'
import { flushPromises } from '@vue/test-utils'
import EditorPage from '@/pages/EditorPage.vue'
import type { EditorPageOps } from '@/editor/pageOps'
import { mountEditorPage, unmountPages } from './pageHarness'

const current = vi.hoisted(() => ({ service: null as ReturnType<typeof import('./fakes').fakeService> | null }))
vi.mock('@/api/chapters', async (original) => ({
  ...(await original<typeof import('@/api/chapters')>()),
  getBookStructure: (id: number) => current.service!.api.getBookStructure(id),
  getChapter: (id: number) => current.service!.api.getChapter(id),
  updateChapter: (id: number, fields: never) => current.service!.api.updateChapter(id, fields),
}))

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
