import { describe, expect, it } from 'vitest'
import type { QuickNote } from '@/api/notebook'
import { matchingNotes, noteAge, scopeBook, sortNotes } from '@/components/tool-dock/notes/quickNotes'

const note = (id: number, created_at: string, pinned_at: string | null = null, content = `闪念${id}`): QuickNote => ({
  id,
  content,
  book_id: null,
  pinned_at,
  created_at,
})

describe('quick notes in the dock', () => {
  it('sorts pinned first, then newer before older; an unpinned note falls back into time order', () => {
    const notes = [note(1, '2026-12-16T10:00:00Z'), note(2, '2026-12-14T10:00:00Z', '2026-12-16T11:00:00Z'), note(3, '2026-12-15T10:00:00Z')]
    expect(sortNotes(notes).map((n) => n.id)).toEqual([2, 1, 3])
    const unpinned = notes.map((n) => (n.id === 2 ? { ...n, pinned_at: null } : n))
    expect(sortNotes(unpinned).map((n) => n.id)).toEqual([1, 3, 2])
  })

  it.each([
    [-90_000, '刚刚'],
    [30_000, '刚刚'],
    [59_999, '刚刚'],
    [60_000, '1 分钟前'],
    [59 * 60_000, '59 分钟前'],
    [2 * 3_600_000, '2 小时前'],
    [23.9 * 3_600_000, '23 小时前'],
  ])('a note %i ms old reads %s', (ago, text) => {
    const now = Date.parse('2026-12-16T12:00:00Z')
    expect(noteAge(new Date(now - ago).toISOString(), now)).toBe(text)
  })

  it('shows older notes by date', () => {
    const now = Date.parse('2026-12-16T12:00:00Z')
    expect(noteAge(new Date(2026, 11, 10, 12).toISOString(), now)).toBe('2026/12/10')
    expect(noteAge('not a time', now)).toBe('')
  })

  it('searches case-insensitively and scopes to the open book only in "book"', () => {
    const notes = [note(1, 'a', null, '灯塔 Keeper'), note(2, 'b', null, '别的')]
    expect(matchingNotes(notes, ' KEEP ').map((n) => n.id)).toEqual([1])
    expect(matchingNotes(notes, '  ').length).toBe(2)
    expect([scopeBook('book', 4), scopeBook('all', 4), scopeBook('book', 0)]).toEqual([4, null, null])
  })
})
