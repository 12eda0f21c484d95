/** The invitation the room page copies: the watcher on the receiving side finds the code in it. */
export function RoomInviteText(inviterName: string | null | undefined, roomName: string, roomCode: string): string {
  return [
    `${inviterName || '一位作家'} 邀请你在「Quillora」一起冲一段码字！`,
    `房间：${roomName}`,
    `口令：${roomCode}`,
    '复制这段话，打开Quillora会自动加入。',
  ].join('\n')
}

/** The code of an invitation: four CJK ideographs after "口令" and a colon. */
const CODE_PATTERN = /口令[：:]\s*([\u4e00-\u9fff]{4})/

export const INVITE_TEXT_MAX = 500

/** The room code in a clipboard text, or null when the text is no invitation. */
export function recogniseInviteCode(text: string): string | null {
  if (!text || text.length > INVITE_TEXT_MAX) return null
  if (!text.includes('Quillora') && !text.includes('口令')) return null
  return CODE_PATTERN.exec(text)?.[1] ?? null
}
