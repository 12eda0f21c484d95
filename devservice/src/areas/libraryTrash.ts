import type { State } from '../state.js'
import { bookOf, chaptersOfVolume, library, touchBook, type BookRecord, type ChapterRecord } from './library.js'
import { moveToTrash } from './trash.js'

/** A book goes into the trash with its volumes and chapters; they come back with it. */
export function trashBook(state: State, book: BookRecord, deletedAt?: string): void {
  const lib = library(state)
  const volumes = lib.volumes.filter((v) => v.book_id === book.id)
  const chapters = lib.chapters.filter((c) => c.book_id === book.id)
  lib.books = lib.books.filter((b) => b !== book)
  lib.volumes = lib.volumes.filter((v) => v.book_id !== book.id)
  lib.chapters = lib.chapters.filter((c) => c.book_id !== book.id)
  moveToTrash(state, {
    type: 'book',
    id: book.id,
    user_id: book.user_id,
    name: book.name,
    meta: `${chapters.length} 章`,
    deleted_at: deletedAt,
    restore: () => {
      const now = library(state)
      now.books.push(book)
      now.volumes.push(...volumes)
      now.chapters.push(...chapters)
      return null
    },
  })
}

export function trashChapter(state: State, userId: number, chapter: ChapterRecord, deletedAt?: string): void {
  const lib = library(state)
  lib.chapters = lib.chapters.filter((c) => c !== chapter)
  const bookName = bookOf(state, userId, chapter.book_id)?.name ?? ''
  moveToTrash(state, {
    type: 'chapter',
    id: chapter.id,
    user_id: userId,
    name: chapter.name,
    parent: { type: 'book', id: chapter.book_id },
    meta: bookName ? `《${bookName}》 · ${chapter.words_count} 字` : `${chapter.words_count} 字`,
    deleted_at: deletedAt,
    restore: () => {
      const book = bookOf(state, userId, chapter.book_id)
      if (!book) return '所属作品已删除，请先恢复作品'
      const now = library(state)
      // Back into its volume when that still exists, else among the unassigned chapters.
      if (chapter.volume_id !== 0 && !now.volumes.some((v) => v.id === chapter.volume_id)) chapter.volume_id = 0
      const tail = chaptersOfVolume(now, book.id, chapter.volume_id)
      chapter.order = tail.length ? tail[tail.length - 1]!.order + 1 : 0
      now.chapters.push(chapter)
      touchBook(state, book)
      return null
    },
  })
}
