import { nextStamp } from '../areas/library.js'
import {
  addNote,
  addNotebook,
  htmlWords,
  notebookView,
  noteRow,
  notesOf,
  noteView,
  ownNote,
  ownNotebook,
  notebooks,
  trashNote,
  trashNotebook,
} from '../areas/notebooks.js'
import { listTrash, purgeFromTrash, restoreFromTrash, type TrashOutcome } from '../areas/trash.js'
import { fail, intParam, isWholeNumber, ok, type HandlerResult, type Router } from '../router.js'

const BASE = '/api/mobile/custom-notebooks'
const BIN_TYPES = ['notebook', 'note'] as const
const COLOR = /^#[0-9a-f]{6}$/i

type Checked<T> = { value: T } | { error: string }

function checkNotebook(body: any): Checked<{ name: string; description: string; color: string }> {
  const name = typeof body?.name === 'string' ? body.name.trim() : ''
  if (!name) return { error: '请填写笔记本名称' }
  if ([...name].length > 80) return { error: '名称不能超过 80 字' }
  const description = typeof body.description === 'string' ? body.description.trim() : ''
  if ([...description].length > 200) return { error: '简介不能超过 200 字' }
  const color = typeof body.color === 'string' ? body.color : ''
  if (color && !COLOR.test(color)) return { error: '颜色须为 #RRGGBB' }
  return { value: { name, description, color } }
}

function checkNote(body: any): Checked<{ title: string; content_html: string }> {
  const title = typeof body?.title === 'string' ? body.title : ''
  if ([...title].length > 120) return { error: '标题不能超过 120 字' }
  if (body?.content_html !== undefined && typeof body.content_html !== 'string') return { error: 'content_html 须为文本' }
  return { value: { title, content_html: body?.content_html ?? '' } }
}

export function outcome(result: TrashOutcome, done: string): HandlerResult {
  return result.ok ? ok(null, done) : fail(result.status, result.message)
}

/** The author's own notebooks, their notes and the notebooks' recycle bin (a view of the one trash). */
export function registerCustomNotebooks(api: Router): void {
  api.get(`${BASE}/trash`, ({ state, userId }) => {
    const entries = listTrash(state, userId!, BIN_TYPES)
    return ok({
      notebooks: entries
        .filter((e) => e.type === 'notebook')
        .map((e) => ({ id: e.id, name: e.name, notes_count: e.detail?.notes_count ?? 0, deleted_at: e.deleted_at })),
      notes: entries
        .filter((e) => e.type === 'note')
        .map((e) => ({ id: e.id, title: e.detail?.title ?? e.name, words_count: e.detail?.words_count ?? 0, deleted_at: e.deleted_at })),
    })
  })

  api.post(`${BASE}/trash/restore`, ({ state, userId, body }) => {
    if (!(BIN_TYPES as readonly unknown[]).includes(body?.type)) return fail(422, 'type 须为 notebook 或 note')
    if (!isWholeNumber(body.id)) return fail(422, 'id 须为整数')
    return outcome(restoreFromTrash(state, userId!, body.type, body.id), '已恢复')
  })

  api.delete(`${BASE}/trash/:type/:id`, ({ state, userId, params }) => {
    if (!(BIN_TYPES as readonly string[]).includes(params.type!)) return fail(422, 'type 须为 notebook 或 note')
    const id = intParam(params.id)
    if (id === null) return fail(404, '回收站里没有这一项')
    return outcome(purgeFromTrash(state, userId!, params.type!, id), '已彻底删除')
  })

  api.get(`${BASE}/notes/:id`, ({ state, userId, params }) => {
    const note = ownNote(state, userId!, intParam(params.id))
    return note ? ok({ note: noteView(note) }) : fail(404, '笔记不存在')
  })

  api.patch(`${BASE}/notes/:id`, ({ state, userId, params, body }) => {
    const note = ownNote(state, userId!, intParam(params.id))
    if (!note) return fail(404, '笔记不存在')
    const checked = checkNote(body)
    if ('error' in checked) return fail(422, checked.error)
    note.title = checked.value.title
    note.content_html = checked.value.content_html
    note.words_count = htmlWords(note.content_html)
    note.updated_at = nextStamp(state, note.updated_at)
    const nb = ownNotebook(state, userId!, note.notebook_id)!
    nb.updated_at = nextStamp(state, nb.updated_at)
    return ok({ note: noteView(note) }, '已保存')
  })

  api.delete(`${BASE}/notes/:id`, ({ state, userId, params }) => {
    const note = ownNote(state, userId!, intParam(params.id))
    if (!note) return fail(404, '笔记不存在')
    trashNote(state, userId!, note)
    return ok(null, '已移入回收站')
  })

  api.get(BASE, ({ state, userId }) => {
    const rows = notebooks(state)
      .notebooks.filter((n) => n.user_id === userId)
      .sort((a, b) => b.updated_at.localeCompare(a.updated_at) || b.id - a.id)
    return ok({ items: rows.map((n) => notebookView(state, n)) })
  })

  api.post(BASE, ({ state, userId, body }) => {
    const checked = checkNotebook(body)
    if ('error' in checked) return fail(422, checked.error)
    return ok({ notebook: notebookView(state, addNotebook(state, userId!, checked.value)) }, '已创建')
  })

  // The edit form sends the whole notebook: a description or colour left out is cleared.
  api.patch(`${BASE}/:id`, ({ state, userId, params, body }) => {
    const nb = ownNotebook(state, userId!, intParam(params.id))
    if (!nb) return fail(404, '笔记本不存在')
    const checked = checkNotebook(body)
    if ('error' in checked) return fail(422, checked.error)
    Object.assign(nb, checked.value)
    nb.updated_at = nextStamp(state, nb.updated_at)
    return ok({ notebook: notebookView(state, nb) }, '已保存')
  })

  api.delete(`${BASE}/:id`, ({ state, userId, params }) => {
    const nb = ownNotebook(state, userId!, intParam(params.id))
    if (!nb) return fail(404, '笔记本不存在')
    trashNotebook(state, nb)
    return ok(null, '已移入回收站')
  })

  api.get(`${BASE}/:id/notes`, ({ state, userId, params }) => {
    const nb = ownNotebook(state, userId!, intParam(params.id))
    if (!nb) return fail(404, '笔记本不存在')
    const rows = [...notesOf(state, nb.id)].sort((a, b) => b.updated_at.localeCompare(a.updated_at) || b.id - a.id)
    return ok({ notebook: notebookView(state, nb), items: rows.map(noteRow) })
  })

  api.post(`${BASE}/:id/notes`, ({ state, userId, params, body }) => {
    const nb = ownNotebook(state, userId!, intParam(params.id))
    if (!nb) return fail(404, '笔记本不存在')
    const checked = checkNote(body)
    if ('error' in checked) return fail(422, checked.error)
    return ok({ note: noteView(addNote(state, nb, checked.value)) }, '已创建')
  })
}
