import type { State } from '../state.js'
import { bookRecord, countChars, library, type ChapterRecord } from './library.js'
import { trashBook, trashChapter } from './libraryTrash.js'
import { addNote, notebooks, SEEDED_NOTEBOOK_ID, trashNote, trashNotebook } from './notebooks.js'
import { trashSetting, type SettingRecord, type SettingType } from './worldSettings.js'

const HOUR = 3600_000
const DAY = 24 * HOUR

/** Ages of the seeded entries: fresh, the last normal day, the red days, and one past the 15 days not yet cleared. */
export const SEEDED_TRASH_AGES_MS = [HOUR, 12 * DAY, 13 * DAY, 14 * DAY + HOUR, 15.5 * DAY] as const

const NAMES = {
  book: ['北境来信', '潮汐笔记', '空城旧事', '灯下黑', '未完的夏天'],
  chapter: ['第六章 雨停之后', '第七章 灯塔的主人', '楔子', '第八章 旧船票', '番外：雾中人'],
  notebook: ['废弃设定', '旧灵感', '读书摘录', '人物小传草稿', '去年的计划'],
  note: ['港口地图', '老周的口头禅', '', '第三卷伏笔', '对白练习'],
  setting: ['沈青（旧版）', '雾港码头', '铜哨', '守灯人协会', '潮汐历'],
}
const SETTING_TYPES: SettingType[] = ['character', 'place', 'item', 'faction', 'timeline']

/**
 * Items of every type at every seeded age, each a real record that restores into its area.
 * The records are built through the same trash moves the routes use, with fixed ids so lazily
 * seeding the trash never shifts the ids a test creates.
 */
export function seedTrash(state: State): void {
  const now = state.clock.now()
  SEEDED_TRASH_AGES_MS.forEach((age, i) => {
    const at = new Date(now - age).toISOString()
    seedBook(state, i, at)
    seedChapter(state, i, at)
    seedNotebook(state, i, at)
    seedNote(state, i, at)
    seedSetting(state, i, at)
  })
}

function seedBook(state: State, i: number, at: string): void {
  const lib = library(state)
  const book = bookRecord(91 + i, 1, at, { name: NAMES.book[i]!, volume_order: [0, 910 + i] })
  lib.books.push(book)
  lib.volumes.push({ id: 910 + i, book_id: book.id, name: '第一卷' })
  lib.chapters.push(chapterRecord(9100 + i * 10, book.id, 910 + i, '第一章 开端', '旧稿的第一段。', at))
  trashBook(state, book, at)
}

function seedChapter(state: State, i: number, at: string): void {
  const chapter = chapterRecord(4901 + i, 1, 0, NAMES.chapter[i]!, '删掉的这一章还留着几句话。', at)
  library(state).chapters.push(chapter)
  trashChapter(state, 1, chapter, at)
}

function seedNotebook(state: State, i: number, at: string): void {
  const nb = { id: 611 + i, user_id: 1, name: NAMES.notebook[i]!, description: '', color: '', cover: '', created_at: at, updated_at: at }
  notebooks(state).notebooks.push(nb)
  addNote(state, nb, { title: '一条旧笔记', content_html: '<p>写过又放下的想法。</p>' }, 6111 + i)
  nb.updated_at = at
  trashNotebook(state, nb, at)
}

function seedNote(state: State, i: number, at: string): void {
  const home = notebooks(state).notebooks.find((n) => n.id === SEEDED_NOTEBOOK_ID)!
  const note = addNote(state, home, { title: NAMES.note[i]!, content_html: `<p>${NAMES.note[i] || '随手记下'}的草稿。</p>` }, 6101 + i)
  trashNote(state, 1, note, at)
}

function seedSetting(state: State, i: number, at: string): void {
  const setting: SettingRecord = {
    id: 8801 + i,
    user_id: 1,
    book_id: 1,
    type: SETTING_TYPES[i]!,
    name: NAMES.setting[i]!,
    aliases: [],
    summary: null,
    content: null,
    importance: 5,
    linked_entity_id: null,
    cover_url: '',
    meta: { reference_images: [], gallery: [] },
    created_at: at,
    updated_at: at,
  }
  trashSetting(state, setting, at)
}

function chapterRecord(id: number, bookId: number, volumeId: number, name: string, content: string, at: string): ChapterRecord {
  return { id, book_id: bookId, volume_id: volumeId, name, content, words_count: countChars(content), target_words: 0, order: 999, created_at: at, updated_at: at }
}
