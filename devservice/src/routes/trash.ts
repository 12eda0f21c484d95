import { isTrashType, listTrash, purgeFromTrash, restoreFromTrash, trashItemView, type TrashType } from '../areas/trash.js'
import { fail, intParam, isWholeNumber, type Router, ok } from '../router.js'
import { outcome } from './customNotebooks.js'

const BASE = '/api/mobile/trash'
const LISTS: Record<TrashType, string> = { book: 'books', chapter: 'chapters', notebook: 'notebooks', note: 'notes', setting: 'settings' }
const TYPE_ERROR = 'type 须为 book、chapter、notebook、note 或 setting'

/** The global trash: every deleted record of every area, in one list per type. */
export function registerTrash(api: Router): void {
  api.get(BASE, ({ state, userId }) => {
    const data: Record<string, unknown[]> = { books: [], chapters: [], notebooks: [], notes: [], settings: [] }
    for (const entry of listTrash(state, userId!)) data[LISTS[entry.type]]!.push(trashItemView(entry))
    return ok(data)
  })

  api.post(`${BASE}/restore`, ({ state, userId, body }) => {
    if (!isTrashType(body?.type)) return fail(422, TYPE_ERROR)
    if (!isWholeNumber(body.id)) return fail(422, 'id 须为整数')
    return outcome(restoreFromTrash(state, userId!, body.type, body.id), '已恢复')
  })

  api.delete(`${BASE}/:type/:id`, ({ state, userId, params }) => {
    if (!isTrashType(params.type)) return fail(422, TYPE_ERROR)
    const id = intParam(params.id)
    if (id === null) return fail(404, '回收站里没有这一项')
    return outcome(purgeFromTrash(state, userId!, params.type, id), '已彻底删除')
  })
}
