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

const note = async (body: Record<string, unknown>) => (await c.call('POST', '/api/mobile/notes', body)).body.data
const list = async (query = '') => (await c.call('GET', `/api/mobile/notes${query}`)).body.data

describe('quick notes', () => {
  it('filters by book and source, pages with a total, and lists pinned notes first', async () => {
    const loose = await note({ content: ' 无书的闪念 ', book_id: null })
    const fromEditor = await note({ content: '选中的句子', book_id: 1, source: 'editor_selection' })
    const inBook = await note({ content: '第一本书的灵感', book_id: 1 })
    expect(loose).toMatchObject({ content: '无书的闪念', book_id: null, pinned_at: null })
    expect(fromEditor.source).toBe('editor_selection')

    expect((await list()).items.map((n: { id: number }) => n.id)).toEqual([inBook.id, fromEditor.id, loose.id])
    expect((await list('?book_id=1')).pagination.total).toBe(2)
    expect((await list('?source=editor_selection')).items.map((n: { id: number }) => n.id)).toEqual([fromEditor.id])
    const page2 = await list('?per_page=2&page=2')
    expect(page2.items.map((n: { id: number }) => n.id)).toEqual([loose.id])
    expect(page2.pagination).toEqual({ current_page: 2, total: 3, last_page: 2 })

    const pinned = (await c.call('PATCH', `/api/mobile/notes/${loose.id}/pin`)).body.data
    expect(pinned.pinned_at).toEqual(expect.any(String))
    expect((await list()).items[0].id).toBe(loose.id)
    const unpinned = (await c.call('PATCH', `/api/mobile/notes/${loose.id}/pin`)).body.data
    expect(unpinned.pinned_at).toBeNull()
    expect((await list()).items[0].id).toBe(inBook.id)

    // Deleting is final: nothing goes to the trash.
    expect((await c.call('DELETE', `/api/mobile/notes/${inBook.id}`)).status).toBe(200)
    expect((await c.call('DELETE', `/api/mobile/notes/${inBook.id}`)).status).toBe(404)
    expect((await list()).pagination.total).toBe(2)
    const trashed = (await c.call('GET', '/api/mobile/trash')).body.data.notes
    expect(trashed.map((n: { id: number }) => n.id)).not.toContain(inBook.id)
  })

  it.each([
    [{ content: '   ' }, 422],
    [{ content: 'x'.repeat(2001) }, 422],
    [{ content: '好', book_id: 999 }, 422],
    [{ content: '好', book_id: '1' }, 422],
  ])('refuses %j', async (body, status) => {
    expect((await c.call('POST', '/api/mobile/notes', body)).status).toBe(status)
    expect((await list()).pagination.total).toBe(0)
  })
})

describe('custom notebooks', () => {
  it('counts words from the HTML without tags, stamps every write, and counts notes', async () => {
    const created = (await c.call('POST', '/api/mobile/custom-notebooks', { name: ' 随笔 ', description: '短文', color: '#FFA726' })).body.data.notebook
    expect(created).toMatchObject({ name: '随笔', description: '短文', color: '#FFA726', notes_count: 0 })
    const path = `/api/mobile/custom-notebooks/${created.id}/notes`
    const first = (await c.call('POST', path, { title: '', content_html: '' })).body.data.note
    expect(first).toMatchObject({ title: '', words_count: 0 })
    const saved = (await c.call('PATCH', `/api/mobile/custom-notebooks/notes/${first.id}`, { title: '晨', content_html: '<p>雾 <b>很</b>浓&nbsp;。</p>' })).body.data.note
    expect(saved).toMatchObject({ title: '晨', words_count: 5 })
    expect(saved.updated_at > first.updated_at).toBe(true)
    await c.call('POST', path, { title: '二', content_html: '<p>二</p>' })

    const listed = (await c.call('GET', path)).body.data
    expect(listed.notebook.notes_count).toBe(2)
    expect(listed.items[0]).not.toHaveProperty('content_html')
    expect((await c.call('GET', `/api/mobile/custom-notebooks/notes/${first.id}`)).body.data.note.content_html).toContain('<b>很</b>')
    const books = (await c.call('GET', '/api/mobile/custom-notebooks')).body.data.items
    expect(books[0]).toMatchObject({ id: created.id, notes_count: 2 })

    // An edit sends the whole notebook; what it leaves out is cleared.
    const edited = (await c.call('PATCH', `/api/mobile/custom-notebooks/${created.id}`, { name: '散文' })).body.data.notebook
    expect(edited).toEqual(expect.objectContaining({ name: '散文', notes_count: 2 }))
    expect(edited).not.toHaveProperty('description')
  })

  it.each([
    [{ name: '' }],
    [{ name: '名'.repeat(81) }],
    [{ name: '好', description: '简'.repeat(201) }],
    [{ name: '好', color: 'orange' }],
  ])('refuses the notebook %j', async (body) => {
    expect((await c.call('POST', '/api/mobile/custom-notebooks', body)).status).toBe(422)
  })
})

describe('entities of a book', () => {
  it('stays empty until a scan started, then finds the same names every time, by type', async () => {
    expect((await c.call('GET', '/api/mobile/notebook/books/1/entities')).body.data.items).toEqual([])
    await c.call('POST', '/api/mobile/notebook/books/1/scan', {})
    const all = (await c.call('GET', '/api/mobile/notebook/books/1/entities')).body.data.items
    expect(all.length).toBeGreaterThan(2)
    expect((await c.call('GET', '/api/mobile/notebook/books/1/entities')).body.data.items).toEqual(all)
    for (const e of all) expect(e.mention_count).toBeGreaterThanOrEqual(2)
    const places = (await c.call('GET', '/api/mobile/notebook/books/1/entities?type=place')).body.data.items
    expect(places.length).toBeGreaterThan(0)
    expect(places.every((e: { type: string }) => e.type === 'place')).toBe(true)
    expect((await c.call('GET', '/api/mobile/notebook/books/999/entities')).status).toBe(404)
  })
})

describe('seeded notebooks', () => {
  it('the seeded notebook can go to the trash before anything else touched it, with its notes', async () => {
    const seeded = (await c.call('GET', '/api/mobile/custom-notebooks/601/notes')).body.data
    expect(seeded.items.map((n: { id: number }) => n.id)).toEqual([6001, 6002, 6003])
    expect((await c.call('GET', '/api/mobile/custom-notebooks/602/notes')).body.data.items).toEqual([])
    await c.reset()
    expect((await c.call('DELETE', '/api/mobile/custom-notebooks/601')).status).toBe(200)
    const bin = (await c.call('GET', '/api/mobile/custom-notebooks/trash')).body.data
    expect(bin.notebooks.find((n: { id: number }) => n.id === 601)).toMatchObject({ notes_count: 3 })
  })
})

