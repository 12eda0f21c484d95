import type { CustomNote, NoteFields } from '@/api/customNotebooks'
import { NoteSession, type NoteCalls } from '@/notebooks/noteSession'
import { createRecordingToast } from '@/services/toast'
import { httpError, memoryDrafts, scriptedDialogs } from '../editor-page/fakes'

export interface NoteCall {
  op: 'list' | 'get' | 'create' | 'update' | 'delete'
  id: number
  fields?: NoteFields
}

interface Gate {
  call: NoteCall
  run: () => void
  fail: (error: unknown) => void
}

/**
 * An in-memory notes service. With `hold` on, each call waits in `gates` until the test lets it
 * through (in any order), so answers can be late, lost or out of order.
 */
export function fakeNotes() {
  let tick = 0
  const stamp = () => `2031-05-01T08:00:${String(++tick).padStart(2, '0')}.000Z`
  const notes: CustomNote[] = [
    { id: 1, notebook_id: 9, title: '甲', content_html: '<p>雾。</p>', words_count: 2, updated_at: stamp() },
    { id: 2, notebook_id: 9, title: '乙', content_html: '<p>灯。</p>', words_count: 2, updated_at: stamp() },
    { id: 3, notebook_id: 9, title: '丙', content_html: '<div><b>外来</b><br>的HTML</div>', words_count: 5, updated_at: stamp() },
    { id: 4, notebook_id: 8, title: '丁', content_html: '<p>剑。</p>', words_count: 2, updated_at: stamp() },
  ]
  const calls: NoteCall[] = []
  const gates: Gate[] = []
  const failNext: unknown[] = []
  const state = { hold: false, inFlight: 0, maxInFlight: 0 }
  const row = ({ content_html: _c, ...r }: CustomNote) => r

  function perform(call: NoteCall): unknown {
    const note = notes.find((n) => n.id === call.id)
    switch (call.op) {
      case 'list':
        return { notebook: { id: call.id, name: `本${call.id}`, notes_count: 0, updated_at: stamp() }, items: notes.filter((n) => n.notebook_id === call.id).map(row) }
      case 'get':
        if (!note) throw httpError(404, '笔记不存在')
        return { ...note }
      case 'create': {
        const created = { id: 100 + notes.length, notebook_id: call.id, title: call.fields!.title, content_html: call.fields!.content_html, words_count: 0, updated_at: stamp() }
        notes.push(created)
        return { ...created }
      }
      case 'update':
        if (!note) throw httpError(404, '笔记不存在')
        note.title = call.fields!.title
        note.content_html = call.fields!.content_html
        note.words_count = note.content_html.length
        note.updated_at = stamp()
        return { ...note }
      case 'delete':
        if (!note) throw httpError(404, '笔记不存在')
        notes.splice(notes.indexOf(note), 1)
        return undefined
    }
  }

  function call<T>(c: NoteCall): Promise<T> {
    calls.push(c)
    const failure = failNext.shift()
    const settle = (): T => {
      if (failure !== undefined) throw failure
      return perform(c) as T
    }
    if (!state.hold) {
      try {
        return Promise.resolve(settle())
      } catch (error) {
        return Promise.reject(error)
      }
    }
    state.inFlight++
    state.maxInFlight = Math.max(state.maxInFlight, state.inFlight)
    return new Promise<T>((resolve, reject) => {
      const done = () => state.inFlight--
      gates.push({
        call: c,
        run: () => {
          done()
          try {
            resolve(settle())
          } catch (error) {
            reject(error)
          }
        },
        fail: (error) => {
          done()
          reject(error)
        },
      })
    })
  }

  const api: NoteCalls = {
    listNotebookNotes: (id) => call({ op: 'list', id }),
    getNotebookNote: (id) => call({ op: 'get', id }),
    createNotebookNote: (id, fields) => call({ op: 'create', id, fields }),
    updateNotebookNote: (id, fields) => call({ op: 'update', id, fields }),
    deleteNotebookNote: (id) => call({ op: 'delete', id }),
  }

  /** Lets the first waiting call of that kind through (optionally failing it). */
  function release(op: NoteCall['op'], id?: number, error?: unknown): void {
    const at = gates.findIndex((g) => g.call.op === op && (id === undefined || g.call.id === id))
    if (at < 0) throw new Error(`no waiting ${op} ${id ?? ''}`)
    const [gate] = gates.splice(at, 1)
    if (error === undefined) gate!.run()
    else gate!.fail(error)
  }

  return { notes, calls, gates, failNext, state, api, release, note: (id: number) => notes.find((n) => n.id === id) }
}

export function makeNoteSession(options: { full?: boolean } = {}) {
  const service = fakeNotes()
  const drafts = memoryDrafts(options)
  const dialogs = scriptedDialogs()
  const toast = createRecordingToast()
  const session = new NoteSession({ calls: service.api, toast, dialogs, drafts, now: () => Date.now() })
  const s = session.state
  const type = (text: string) => session.contentChange(s.content + text)
  const ops = () => service.calls.map((c) => `${c.op}:${c.id}`)
  return { service, drafts, dialogs, toast, session, s, type, ops }
}
