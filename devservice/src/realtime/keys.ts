import { createHmac, timingSafeEqual } from 'node:crypto'

/** The application key; the web app's built-in realtime key (frontend/.env) is the same value. */
export const REALTIME_APP_KEY = '5f0c3a9e1b7d4c2a8e6f0b1d3c5a7e9f'
/** Never leaves the stand-in: channel signatures are made and checked here. */
const REALTIME_APP_SECRET = 'quillora-standin-realtime-secret'

/** The text a channel signature covers: presence channels add their member data. */
function signedText(socketId: string, channel: string, channelData?: string): string {
  return channelData === undefined ? `${socketId}:${channel}` : `${socketId}:${channel}:${channelData}`
}

export function signChannel(socketId: string, channel: string, channelData?: string): string {
  const hex = createHmac('sha256', REALTIME_APP_SECRET).update(signedText(socketId, channel, channelData)).digest('hex')
  return `${REALTIME_APP_KEY}:${hex}`
}

export function isValidSignature(auth: unknown, socketId: string, channel: string, channelData?: string): boolean {
  if (typeof auth !== 'string') return false
  const expected = Buffer.from(signChannel(socketId, channel, channelData))
  const given = Buffer.from(auth)
  return given.length === expected.length && timingSafeEqual(given, expected)
}

export const SOCKET_ID_PATTERN = /^\d{1,16}\.\d{1,16}$/
