import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startClient, type Client } from './support.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(() => c.reset())

const DAY = 24 * 3600_000
const trash = async () => (await c.call('GET', '/api/mobile/trash')).body.data
const ids = (rows: { id: number }[]) => rows.map((r) => r.id)
const restore = (type: string, id: unknown) => c.call('POST', '/api/mobile/trash/restore', { type, id })
const purge = (type: string, id: number) => c.call('DELETE', `/api/mobile/trash/${type}/${id}`)

describe('the global trash', () => {
  it('is seeded with every type at every age, newest first, and clears entries at 16 days by the clock', async () => {
    const now = c.service.state.clock.now()
    c.service.state.clock.set(now, true)
    const data = await trash()
    for (const key of ['books', 'chapters', 'notebooks', 'notes', 'settings']) {
      const ages = data[key].map((r: { deleted_at: string }) => (now - Date.parse(r.deleted_at)) / DAY)
      expect(ages, key).toEqual([1 / 24, 12, 13, 14 + 1 / 24, 15.5])
    }
    expect(data.books[0]).toMatchObject({ name: '北境来信', meta: '1 章' })

    c.service.state.clock.advance(0.5 * DAY - 1)
    expect((await trash()).books).toHaveLength(5)
    c.service.state.clock.advance(1)
    const later = await trash()
    expect(later.books.map((b: { name: string }) => b.name)).not.toContain('未完的夏天')
    expect(later.settings).toHaveLength(4)
    expect((await restore('book', 95)).status).toBe(404)
  })

  it('restores and purges across the views, with the cascades of books and notebooks', async () => {
    await c.call('DELETE', '/api/mobile/notebook/chapters/202')
    await c.call('DELETE', '/api/mobile/notebook/books/2')
    // A chapter of a trashed book stays until its book is back.
    const early = await restore('chapter', 202)
    expect(early).toMatchObject({ status: 422, body: { message: '所属作品已删除，请先恢复作品' } })
    expect(ids((await trash()).chapters)).toContain(202)
    expect((await restore('book', 2)).body).toMatchObject({ code: 200, message: '已恢复' })
    expect((await restore('chapter', 202)).status).toBe(200)
    expect((await c.call('GET', '/api/mobile/notebook/chapters/202')).body.data.name).toBe('第二章 借书的人')

    // Purging a book takes its trashed chapters with it.
    await c.call('DELETE', '/api/mobile/notebook/chapters/301')
    await c.call('DELETE', '/api/mobile/notebook/books/3')
    expect((await purge('book', 3)).body.message).toBe('已彻底删除')
    const afterBook = await trash()
    expect(ids(afterBook.books)).not.toContain(3)
    expect(ids(afterBook.chapters)).not.toContain(301)

    // The notebooks' recycle bin is a view of the same store.
    const nb = (await c.call('POST', '/api/mobile/custom-notebooks', { name: '草稿本' })).body.data.notebook
    const note = (await c.call('POST', `/api/mobile/custom-notebooks/${nb.id}/notes`, { title: '一', content_html: '<p>甲乙</p>' })).body.data.note
    const other = (await c.call('POST', `/api/mobile/custom-notebooks/${nb.id}/notes`, { title: '二', content_html: '' })).body.data.note
    await c.call('DELETE', `/api/mobile/custom-notebooks/notes/${note.id}`)
    await c.call('DELETE', `/api/mobile/custom-notebooks/${nb.id}`)
    const bin = (await c.call('GET', '/api/mobile/custom-notebooks/trash')).body.data
    expect(bin.notebooks[0]).toMatchObject({ id: nb.id, name: '草稿本', notes_count: 1 })
    expect(bin.notes[0]).toMatchObject({ id: note.id, title: '一', words_count: 2 })
    expect(ids((await trash()).notes)).toContain(note.id)

    const noteFirst = await c.call('POST', '/api/mobile/custom-notebooks/trash/restore', { type: 'note', id: note.id })
    expect(noteFirst).toMatchObject({ status: 422, body: { message: '所属笔记本已删除，请先恢复笔记本' } })
    expect((await restore('notebook', nb.id)).status).toBe(200)
    const back = (await c.call('GET', `/api/mobile/custom-notebooks/${nb.id}/notes`)).body.data
    expect(ids(back.items)).toEqual([other.id])
    expect((await c.call('POST', '/api/mobile/custom-notebooks/trash/restore', { type: 'note', id: note.id })).status).toBe(200)
    expect((await c.call('GET', `/api/mobile/custom-notebooks/${nb.id}/notes`)).body.data.notebook.notes_count).toBe(2)

    // Purging a notebook from the bin takes its trashed notes with it.
    await c.call('DELETE', `/api/mobile/custom-notebooks/notes/${note.id}`)
    await c.call('DELETE', `/api/mobile/custom-notebooks/${nb.id}`)
    expect((await c.call('DELETE', `/api/mobile/custom-notebooks/trash/notebook/${nb.id}`)).status).toBe(200)
    const gone = await trash()
    expect(ids(gone.notebooks)).not.toContain(nb.id)
    expect(ids(gone.notes)).not.toContain(note.id)
    expect((await c.call('GET', `/api/mobile/custom-notebooks/${nb.id}/notes`)).status).toBe(404)
  })

  it('restores a seeded setting into the settings area', async () => {
    const { worldSettings } = await import('../src/areas/worldSettings.js')
    const setting = (await trash()).settings[0]
    expect((await restore('setting', setting.id)).status).toBe(200)
    const before = worldSettings(c.service.state).length
    expect((await restore('setting', setting.id)).status).toBe(404)
    expect(worldSettings(c.service.state).filter((s) => s.id === setting.id).map((s) => s.name)).toEqual([setting.name])
    expect(worldSettings(c.service.state)).toHaveLength(before)
    expect(ids((await trash()).settings)).not.toContain(setting.id)
  })

  it.each([
    ['POST', '/api/mobile/trash/restore', { type: 'outline', id: 1 }, 422],
    ['POST', '/api/mobile/trash/restore', { type: 'book', id: '3' }, 422],
    ['DELETE', '/api/mobile/trash/outline/1', undefined, 422],
    ['DELETE', '/api/mobile/trash/book/999', undefined, 404],
    ['POST', '/api/mobile/custom-notebooks/trash/restore', { type: 'book', id: 91 }, 422],
    ['DELETE', '/api/mobile/custom-notebooks/trash/chapter/4901', undefined, 422],
  ])('%s %s %j answers %i and changes nothing', async (method, path, body, status) => {
    const before = await trash()
    const r = await c.call(method, path, body)
    expect(r.status).toBe(status)
    expect(typeof r.body.message).toBe('string')
    expect(await trash()).toEqual(before)
  })
})
