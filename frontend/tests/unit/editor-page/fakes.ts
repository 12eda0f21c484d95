import { AxiosError, type AxiosResponse } from 'axios'
import {
  ChapterConflictError,
  type BookStructure,
  type Chapter,
  type ChapterSaveResult,
  type ChapterUpdateFields,
} from '@/api/chapters'
import type { Choice, ChoiceOptions } from '@/services/dialog'
import { createRecordingToast } from '@/services/toast'
import { ChapterSession, type ChapterCalls } from '@/editor/chapterSession'
import type { ChapterDraft, DraftStore } from '@/editor/drafts'

interface Row {
  id: number
  book: number
  volume: number
  name: string
  content: string
  updated_at: string
}

export interface Call {
  op: 'structure' | 'get' | 'update' | 'create'
  id: number
  fields?: ChapterUpdateFields
}

export function httpError(status: number, message: string): AxiosError {
  const response = { status, data: { code: status, message }, statusText: '', headers: {}, config: {} } as AxiosResponse
  return new AxiosError(message, 'ERR_BAD_REQUEST', undefined, undefined, response)
}

type Gate = { op: Call['op']; id: number; run: () => void; fail: (e: unknown) => void; drop: () => void }

/**
 * An in-memory chapter service with the stand-in's rules (exact-text stamps, 409 with the remote
 * version, force). With `hold` on, each call waits in `gates` until the test lets it through.
 */
export function fakeService() {
  let tick = 0
  const stamp = () => `2031-05-01T08:00:${String(++tick).padStart(2, '0')}.000Z`
  const rows: Row[] = [
    { id: 1, book: 7, volume: 0, name: '第一章', content: '雾很大。', updated_at: stamp() },
    { id: 2, book: 7, volume: 70, name: '第二章', content: '灯塔。', updated_at: stamp() },
    { id: 3, book: 7, volume: 70, name: '第三章', content: '信。', updated_at: stamp() },
    { id: 9, book: 8, volume: 0, name: '另一本', content: '剑。', updated_at: stamp() },
  ]
  const calls: Call[] = []
  const gates: Gate[] = []
  const nextFailures: unknown[] = []
  const state = { hold: false, missing: new Set<number>() }

  const count = (t: string) => [...t].filter((c) => !/\s/u.test(c)).length

  function structure(bookId: number): BookStructure {
    const of = rows.filter((r) => r.book === bookId)
    const vols = bookId === 7 ? [{ id: 0, name: '未分卷' }, { id: 70, name: '第一卷' }] : [{ id: 0, name: '未分卷' }]
    return {
      book: { id: bookId, name: `书${bookId}`, words_count: of.reduce((s, r) => s + count(r.content), 0) },
      volumes: vols.map((v) => ({
        ...v,
        chapters: of.filter((r) => r.volume === v.id).map((r) => ({ id: r.id, name: r.name, words_count: count(r.content), updated_at: r.updated_at })),
      })),
    }
  }

  function update(id: number, fields: ChapterUpdateFields): ChapterSaveResult {
    const row = rows.find((r) => r.id === id)
    if (!row || state.missing.has(id)) throw httpError(404, '章节不存在')
    const f = fields as Record<string, unknown>
    if (f.force !== true && typeof f.if_unchanged_since === 'string' && f.if_unchanged_since !== row.updated_at) {
      throw new ChapterConflictError({
        remote_name: row.name,
        remote_content: row.content,
        remote_words_count: count(row.content),
        remote_updated_at: row.updated_at,
      })
    }
    if (typeof f.name === 'string') row.name = f.name.trim() || '未命名章节'
    if (typeof f.content === 'string') row.content = f.content
    row.updated_at = stamp()
    const book = structure(row.book).book.words_count
    return { name: row.name, words_count: count(row.content), updated_at: row.updated_at, book_words_count: book }
  }

  function call<T>(op: Call['op'], id: number, handler: () => T, fields?: ChapterUpdateFields): Promise<T> {
    calls.push({ op, id, fields: fields && JSON.parse(JSON.stringify(fields)) })
    const failure = nextFailures.shift()
    if (failure !== undefined) return Promise.reject(failure)
    if (!state.hold) return Promise.resolve().then(handler)
    return new Promise<T>((resolve, reject) => {
      gates.push({
        op,
        id,
        run: () => {
          try {
            resolve(handler())
          } catch (e) {
            reject(e)
          }
        },
        fail: reject,
        drop: () => {
          try {
            handler()
          } catch {
            /* committed or not, the answer is lost */
          }
          reject(new AxiosError('Network Error', 'ERR_NETWORK'))
        },
      })
    })
  }

  const api: ChapterCalls = {
    getBookStructure: (bookId) => call('structure', bookId, () => structure(bookId)),
    getChapter: (id) =>
      call('get', id, (): Chapter => {
        const row = rows.find((r) => r.id === id)
        if (!row || state.missing.has(id)) throw httpError(404, '章节不存在')
        return { id: row.id, name: row.name, content: row.content, target_words: 0, updated_at: row.updated_at }
      }),
    updateChapter: (id, fields) => call('update', id, () => update(id, fields), fields),
  }

  /** A new chapter at the end of the book's first volume, as the stand-in names it. */
  function createChapter(bookId: number): Promise<{ id: number }> {
    return call('create', bookId, () => {
      const id = Math.max(...rows.map((r) => r.id)) + 1
      rows.push({ id, book: bookId, volume: 0, name: `第${rows.filter((r) => r.book === bookId).length + 1}章`, content: '', updated_at: stamp() })
      return { id }
    })
  }

  /** Lets the oldest held call (of that op) through. */
  function release(op?: Call['op'], how: 'run' | 'drop' | { fail: unknown } = 'run', id?: number) {
    const i = gates.findIndex((g) => (!op || g.op === op) && (id === undefined || g.id === id))
    if (i < 0) throw new Error(`no held ${op ?? ''} call`)
    const [g] = gates.splice(i, 1)
    if (how === 'run') g!.run()
    else if (how === 'drop') g!.drop()
    else g!.fail(how.fail)
  }

  /** Another device saves the chapter. */
  function remoteEdit(id: number, content: string, name?: string) {
    const row = rows.find((r) => r.id === id)!
    row.content = content
    if (name) row.name = name
    row.updated_at = stamp()
  }

  const updates = () => calls.filter((c) => c.op === 'update')
  return { api, createChapter, rows, calls, updates, gates, release, remoteEdit, nextFailures, state, row: (id: number) => rows.find((r) => r.id === id)! }
}

export function memoryDrafts(options: { full?: boolean } = {}) {
  const map = new Map<number, string>()
  const unanswered = new Map<number, string>()
  const store: DraftStore & { map: Map<number, string>; unanswered: Map<number, string>; full: boolean } = {
    map,
    unanswered,
    full: options.full ?? false,
    readUnanswered: (id) => JSON.parse(unanswered.get(id) ?? '[]') as ChapterDraft[],
    writeUnanswered(id, drafts) {
      if (this.full) return false
      if (drafts.length) unanswered.set(id, JSON.stringify(drafts))
      else unanswered.delete(id)
      return true
    },
    read: (id) => {
      const raw = map.get(id)
      if (raw === undefined) return null
      try {
        return JSON.parse(raw) as ChapterDraft
      } catch {
        return null
      }
    },
    write(id, draft) {
      if (this.full) return false
      map.set(id, JSON.stringify(draft))
      return true
    },
    remove: (id) => void map.delete(id),
  }
  return store
}

/** Dialogs answered by a script per title; an unanswered one waits until `answer` is called. */
export function scriptedDialogs() {
  const asked: ChoiceOptions[] = []
  const script = new Map<string, Choice[]>()
  const waiting: { options: ChoiceOptions; resolve: (c: Choice) => void }[] = []
  return {
    asked,
    waiting,
    plan(title: string, ...answers: Choice[]) {
      script.set(title, answers)
    },
    answer(choice: Choice) {
      const w = waiting.shift()
      if (!w) throw new Error('no open dialog')
      w.resolve(choice)
    },
    choose(options: ChoiceOptions): Promise<Choice> {
      asked.push(options)
      const planned = script.get(options.title)
      if (planned && planned.length) return Promise.resolve(planned.shift()!)
      return new Promise((resolve) => waiting.push({ options, resolve }))
    },
  }
}

export function makeSession(options: { full?: boolean; now?: () => number; draftDelayMs?: number } = {}) {
  const service = fakeService()
  const drafts = memoryDrafts(options)
  const dialogs = scriptedDialogs()
  const toast = createRecordingToast()
  /** `handedOver`: the editor's text at each hand-over, so a test sees it came before the change. */
  const hooks = { opened: [] as number[], saved: [] as number[], handedOver: [] as string[] }
  const session = new ChapterSession({
    calls: service.api,
    toast,
    dialogs,
    drafts,
    now: options.now ?? (() => Date.now()),
    draftDelayMs: options.draftDelayMs,
    hooks: {
      chapterOpened: (c) => void hooks.opened.push(c.id),
      chapterSaved: (id) => void hooks.saved.push(id),
      beforeHandOver: () => void hooks.handedOver.push(session.state.content),
    },
  })
  const type = (text: string) => {
    session.state.content += text
    session.markChapterDirty()
  }
  return { service, drafts, dialogs, toast, hooks, session, s: session.state, type }
}
