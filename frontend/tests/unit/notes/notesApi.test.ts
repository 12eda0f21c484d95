import { afterEach, describe, expect, it } from 'vitest'
import { notebook } from '@/api/notebook'
import * as custom from '@/api/customNotebooks'
import { listTrash, purgeTrashItem, restoreTrashItem } from '@/api/trash'
import { envelope, fakeService } from '../books/fakeAdapter'
import { MalformedAnswerError } from '@/errors'

let svc: ReturnType<typeof fakeService> | null = null
afterEach(() => {
  svc?.restore()
  svc = null
})

describe('notes, notebooks and trash wrappers', () => {
  it('reads the empty defaults when the members of data are absent, and refuses an answer without data', async () => {
    const cases: [() => Promise<unknown>, unknown][] = [
      [() => notebook.listEntities(1), []],
      [() => notebook.listQuickNotes(), { items: [], total: 0 }],
      [() => custom.listCustomNotebooks(), []],
      [() => custom.listNotebookNotes(3), { notebook: null, items: [] }],
      [() => custom.listNotebookTrash(), { notebooks: [], notes: [] }],
      [() => listTrash(), { books: [], chapters: [], notebooks: [], notes: [], settings: [] }],
    ]
    svc = fakeService(() => envelope({}))
    for (const [call, empty] of cases) await expect(call()).resolves.toEqual(empty)
    svc.restore()
    svc = fakeService(() => ({ body: { code: 200, message: 'ok' } }))
    for (const [call] of cases) await expect(call()).rejects.toBeInstanceOf(MalformedAnswerError)
  })

  it('keeps the members that are there and defaults only the missing ones', async () => {
    const book = { id: 1, name: '旧书', deleted_at: '2026-01-01T00:00:00.000Z' }
    svc = fakeService((req) => {
      if (req.url === '/api/mobile/trash') return envelope({ books: [book], chapters: null })
      if (req.url === '/api/mobile/notes') return envelope({ items: [{ id: 5 }], pagination: { total: 41 } })
      return envelope({ notes: [{ id: 2 }] })
    })
    await expect(listTrash()).resolves.toEqual({ books: [book], chapters: [], notebooks: [], notes: [], settings: [] })
    await expect(notebook.listQuickNotes()).resolves.toEqual({ items: [{ id: 5 }], total: 41 })
    await expect(custom.listNotebookTrash()).resolves.toEqual({ notebooks: [], notes: [{ id: 2 }] })
  })

  it.each([
    [{}, { per_page: 30 }],
    [{ bookId: null, source: undefined }, { per_page: 30 }],
    [{ bookId: 0, perPage: 5 }, { book_id: 0, per_page: 5 }],
    [{ bookId: 7, source: 'editor_selection', perPage: null }, { book_id: 7, source: 'editor_selection', per_page: 30 }],
  ])('lists quick notes for %j with the query %j', async (options, params) => {
    svc = fakeService(() => envelope({ items: [] }))
    await notebook.listQuickNotes(options)
    expect(svc.sent[0]).toMatchObject({ method: 'GET', url: '/api/mobile/notes' })
    expect(svc.sent[0]!.params).toEqual(params)
  })

  it('asks for entities of a type only when one is given', async () => {
    svc = fakeService(() => envelope({ items: [] }))
    await notebook.listEntities(4)
    await notebook.listEntities(4, null)
    await notebook.listEntities(4, 'place')
    expect(svc.sent.map((r) => [r.url, r.params])).toEqual([
      ['/api/mobile/notebook/books/4/entities', {}],
      ['/api/mobile/notebook/books/4/entities', {}],
      ['/api/mobile/notebook/books/4/entities', { type: 'place' }],
    ])
  })

  it('sends each body as the callers mean it', async () => {
    svc = fakeService(() => envelope({ note: { id: 1 }, notebook: { id: 2 } }))
    await notebook.createQuickNote({ content: '灵感', book_id: null })
    await notebook.toggleQuickNotePin(9)
    await notebook.deleteQuickNote(9)
    await custom.createCustomNotebook({ name: ' 随笔 ', description: '  ', color: '' })
    await custom.updateCustomNotebook(2, { name: '散文', description: ' 短文 ', color: '#FFA726' })
    await custom.updateNotebookNote(1, { title: '', content_html: '' })
    await custom.updateNotebookNote(1, {})
    await custom.createNotebookNote(2, { title: '', content_html: '' })
    await custom.restoreNotebookTrashItem('note', 1)
    await custom.purgeNotebookTrashItem('notebook', 2)
    await restoreTrashItem('chapter', 202)
    await purgeTrashItem('book', 3)
    expect(svc.sent.map((r) => [r.method, r.url, r.body])).toEqual([
      ['POST', '/api/mobile/notes', { content: '灵感', book_id: null }],
      ['PATCH', '/api/mobile/notes/9/pin', undefined],
      ['DELETE', '/api/mobile/notes/9', undefined],
      ['POST', '/api/mobile/custom-notebooks', { name: '随笔' }],
      ['PATCH', '/api/mobile/custom-notebooks/2', { name: '散文', description: '短文', color: '#FFA726' }],
      ['PATCH', '/api/mobile/custom-notebooks/notes/1', { title: '', content_html: '' }],
      ['PATCH', '/api/mobile/custom-notebooks/notes/1', { title: '', content_html: '' }],
      ['POST', '/api/mobile/custom-notebooks/2/notes', { title: '', content_html: '' }],
      ['POST', '/api/mobile/custom-notebooks/trash/restore', { type: 'note', id: 1 }],
      ['DELETE', '/api/mobile/custom-notebooks/trash/notebook/2', undefined],
      ['POST', '/api/mobile/trash/restore', { type: 'chapter', id: 202 }],
      ['DELETE', '/api/mobile/trash/book/3', undefined],
    ])
  })

  it('reads the single records from their keys and raises a failed request', async () => {
    svc = fakeService((req) => (req.method === 'DELETE' ? { status: 422, body: { code: 422, message: '不行' } } : envelope({ note: { id: 3 }, notebook: { id: 4 } })))
    await expect(custom.getNotebookNote(3)).resolves.toEqual({ id: 3 })
    await expect(custom.createCustomNotebook({ name: 'x' })).resolves.toEqual({ id: 4 })
    await expect(purgeTrashItem('book', 1)).rejects.toMatchObject({ response: { data: { message: '不行' } } })
  })
})
