import { describe, expect, it } from 'vitest'
import { draftQuestionText } from '@/editor/draftOffer'

const NOW = Date.parse('2031-05-01T08:10:00.000Z')
const PLAIN = '这一章在 2 分钟前有一份本地修改没成功上传到云端。要恢复吗？\n（恢复后保存即覆盖远端版本）'
const NEWER =
  '这一章在 2 分钟前有一份本地修改没成功上传到云端，而云端版本在那之后又被保存过（可能来自另一台设备）。要恢复本地修改吗？\n（恢复后保存即覆盖远端版本）'

const draft = (saved_remote_at: string | null) => ({ title: '第二章', content: '灯塔。改', saved_remote_at, stashed_at: '2031-05-01T08:08:00.000Z' })

describe('draft question', () => {
  it.each([
    ['the same stamp', '2031-05-01T08:00:02.000Z', '2031-05-01T08:00:02.000Z', PLAIN],
    ['a later loaded stamp', '2031-05-01T08:00:02.000Z', '2031-05-01T08:05:00.000Z', NEWER],
    ['a later stamp one millisecond on', '2031-05-01T08:00:02.000Z', '2031-05-01T08:00:02.001Z', NEWER],
    ['the same moment written another way', '2031-05-01T08:00:02.000Z', '2031-05-01T16:00:02+08:00', PLAIN],
    ['an earlier loaded stamp, as after a restart', '2031-05-01T08:00:02.000Z', '2031-04-30T23:00:00.000Z', PLAIN],
    ['no loaded stamp', '2031-05-01T08:00:02.000Z', null, PLAIN],
    ['an unreadable loaded stamp', '2031-05-01T08:00:02.000Z', 'v7', PLAIN],
    ['no draft stamp', null, '2031-05-01T08:05:00.000Z', PLAIN],
    ['an unreadable draft stamp', 'older', '2031-05-01T08:05:00.000Z', PLAIN],
  ])('%s', (_n, draftStamp, loadedStamp, text) => {
    expect(draftQuestionText('这一章', draft(draftStamp), loadedStamp, NOW)).toBe(text)
  })

  it('a set-aside cloud version says so, whatever the stamps', () => {
    expect(draftQuestionText('这一章', { ...draft('2031-05-01T08:00:02.000Z'), origin: 'cloud' }, '2031-05-01T08:05:00.000Z', NOW)).toBe(
      '这一章在 2 分钟前被替换掉的一个云端版本还留在本机。要恢复它吗？\n（恢复后保存即覆盖远端版本）',
    )
  })
})
