import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeService } from './fakes'
import { mountEditorPage } from './pageHarness'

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
  document.body.innerHTML = ''
})

const title = () => (document.querySelector('.chapter-title-input') as HTMLInputElement | null)?.value

describe('editor page', () => {
  it('takes the book and chapter from its props', async () => {
    await mountEditorPage({ props: { bookId: '7', chapterId: '2' } })
    expect(service.calls.slice(0, 2).map((c) => `${c.op}:${c.id}`)).toEqual(['structure:7', 'get:2'])
    expect(title()).toBe('第二章')
  })
})
