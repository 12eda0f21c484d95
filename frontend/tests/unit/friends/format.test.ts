import { describe, expect, it } from 'vitest'
import type { ChatConversation } from '@/api/social'
import { composerPlaceholder, conversationTitle, initialOf, isSendKey, messageTime, previewOf, userLine } from '@/friends/format'
import { mergeMessages, putFirst } from '@/friends/lists'

describe('texts of the friends page', () => {
  it('titles a conversation by all others, and "—" without any', () => {
    const c = (others: ChatConversation['others'] | undefined) => ({ id: 1, others, last_message_preview: null, last_message_at: null, unread_count: 0 }) as ChatConversation
    const o = (id: number, name: string) => ({ id, name, avatar: '', handle: '' })
    expect(conversationTitle(c([o(2, '远山'), o(3, '青柠')]))).toBe('远山, 青柠')
    expect(conversationTitle(c([]))).toBe('—')
    expect(conversationTitle(c(undefined))).toBe('—')
  })

  it.each([
    ['白露', '白'],
    ['𠀋字', '𠀋'],
    ['', '?'],
    [null, '?'],
  ])('takes the initial of %s by code point', (name, initial) => {
    expect(initialOf(name)).toBe(initial)
  })

  it('cuts previews at 60 code points', () => {
    expect(previewOf('字'.repeat(100))).toBe('字'.repeat(60))
    expect(Array.from(previewOf('𠀋'.repeat(61)))).toHaveLength(60)
    expect(previewOf('短')).toBe('短')
  })

  it('shows today as HH:MM and other days as a date', () => {
    const now = new Date(2026, 11, 16, 20, 0)
    expect(messageTime(new Date(2026, 11, 16, 8, 5).toISOString(), now)).toBe('08:05')
    expect(messageTime(new Date(2026, 11, 15, 23, 59).toISOString(), now)).toBe('2026/12/15')
    expect(messageTime(null, now)).toBe('')
    expect(messageTime('not a time', now)).toBe('')
  })

  it('words the composer hint and the user line', () => {
    expect(composerPlaceholder('Ctrl')).toBe('说点什么…  Ctrl + ↵ 发送')
    expect(composerPlaceholder('⌘')).toBe('说点什么…  ⌘ + ↵ 发送')
    expect(userLine({ signature: '日更五千', handle: 'ys' })).toBe('日更五千')
    expect(userLine({ signature: '', handle: 'ys' })).toBe('@ys')
    expect(userLine({ signature: '', handle: '' })).toBe('...')
  })

  it.each([
    [{ key: 'Enter', ctrlKey: true }, true],
    [{ key: 'Enter', metaKey: true }, true],
    [{ key: 'Enter' }, false],
    [{ key: 'Enter', isComposing: true }, false],
    [{ key: 'Enter', keyCode: 229 }, false],
    [{ key: 'Enter', ctrlKey: true, isComposing: true }, false],
    [{ key: 'Enter', ctrlKey: true, keyCode: 229 }, false],
    [{ key: 'a', ctrlKey: true }, false],
  ])('Ctrl/Command + Enter sends outside a composition, Enter alone is a new line: %o', (event, sends) => {
    expect(isSendKey({ ctrlKey: false, metaKey: false, isComposing: false, keyCode: 13, ...event })).toBe(sends)
  })
})

describe('list helpers', () => {
  it('merges messages by id in id order', () => {
    const m = (id: number) => ({ id, sender_id: 1, sender_name: '', sender_avatar: '', content: `${id}`, type: 'text', created_at: '' })
    expect(mergeMessages([m(3), m(5)], [m(4), m(5), m(6)]).map((x) => x.id)).toEqual([3, 4, 5, 6])
  })

  it('moves a known conversation up, keeping its entry', () => {
    const c = (id: number, preview: string) => ({ id, others: [], last_message_preview: preview, last_message_at: null, unread_count: 0 })
    const list = [c(1, 'a'), c(2, 'b')]
    expect(putFirst(list, c(2, 'answer'))).toEqual([c(2, 'b'), c(1, 'a')])
    expect(putFirst(list, c(9, 'new')).map((x) => x.id)).toEqual([9, 1, 2])
  })
})
