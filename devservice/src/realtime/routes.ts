import { isRoomMember } from '../areas/rooms.js'
import { isConversationMember } from '../areas/social.js'
import { fail, isWholeNumber, type Router } from '../router.js'
import type { State } from '../state.js'
import { REALTIME_APP_KEY, signChannel, SOCKET_ID_PATTERN } from './keys.js'

const ROOM = /^(?:private|presence)-room\.(\d+)$/
const CONVERSATION = /^private-conversation\.(\d+)$/

/** Whether that user may hear the channel: members of a room, participants of a conversation. */
function mayHear(state: State, userId: number, channel: string): boolean {
  const room = ROOM.exec(channel)
  if (room) return isRoomMember(state, Number(room[1]), userId)
  const conversation = CONVERSATION.exec(channel)
  if (conversation) return isConversationMember(state, Number(conversation[1]), userId)
  return false
}

export function registerRealtime(api: Router, control: Router): void {
  // The bearer check (401) happens before any route runs.
  api.post('/broadcasting/auth', ({ state, userId, body }) => {
    const socketId = body?.socket_id
    const channel = body?.channel_name
    if (typeof socketId !== 'string' || !SOCKET_ID_PATTERN.test(socketId)) return fail(400, 'socket_id 不合法')
    if (typeof channel !== 'string' || channel === '') return fail(400, 'channel_name 不能为空')
    if (!mayHear(state, userId!, channel)) return fail(403, '无权收听这个频道')
    state.realtime.socketUsers.set(socketId, userId!)
    if (channel.startsWith('presence-')) {
      const user = state.publicUser(userId!)
      const channelData = JSON.stringify({ user_id: userId, user_info: { name: user?.name ?? '', avatar: user?.avatar ?? '' } })
      return { status: 200, body: { auth: signChannel(socketId, channel, channelData), channel_data: channelData } }
    }
    return { status: 200, body: { auth: signChannel(socketId, channel) } }
  })

  control.get('/__control/realtime', ({ state }) => ({
    status: 200,
    body: { key: REALTIME_APP_KEY, sockets: state.realtime.describe(), controls: state.realtime.controls },
  }))

  // { drop?: { code?, userId? }, answerPings?, activityTimeout?, refuseConnections?, reset? }
  control.post('/__control/realtime', ({ state, body }) => {
    const hub = state.realtime
    const b = (body ?? {}) as Record<string, unknown>
    if (b.reset === true) hub.resetControls()
    if (typeof b.answerPings === 'boolean') hub.controls.answerPings = b.answerPings
    if (typeof b.refuseConnections === 'boolean') hub.controls.refuseConnections = b.refuseConnections
    if (b.activityTimeout !== undefined) {
      if (!isWholeNumber(b.activityTimeout) || b.activityTimeout < 1) return { status: 400, body: { error: 'activityTimeout must be whole seconds' } }
      hub.controls.activityTimeout = b.activityTimeout
    }
    let dropped = 0
    if (b.drop && typeof b.drop === 'object') {
      const d = b.drop as { code?: unknown; userId?: unknown }
      const code = d.code === undefined ? undefined : Number(d.code)
      if (code !== undefined && !(code === 1000 || (code >= 3000 && code <= 4999))) return { status: 400, body: { error: 'code must be 1000 or 3000-4999' } }
      dropped = hub.drop({ code, userId: isWholeNumber(d.userId) ? d.userId : undefined })
    }
    return { status: 200, body: { controls: hub.controls, dropped } }
  })
}
