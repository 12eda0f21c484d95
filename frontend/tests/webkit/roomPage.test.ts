import { describe, expect, it } from 'vitest'
import { colourCount, paintedShot, type Lane } from './harness'
import { useLane } from './useLane'

// The room page in the authors' engine: the lobby with a ready toggle, then a started room of the
// author's own with another member's words arriving live; both views paint in both themes.

let lane: Lane

useLane(
  (l) => (lane = l),
  async () => {
    await lane.control('/__control/rooms', { countdown_seconds: 0 })
    await lane.driver.executeScript((ws: string) => localStorage.setItem('quillora_realtime_endpoint', ws), lane.origin.replace(/^http:/, 'ws:'))
  },
)

async function asUser(userId: number, method: string, path: string, body?: unknown): Promise<any> {
  const res = await fetch(lane.origin + path, {
    method,
    headers: { Authorization: `Bearer ${lane.service.state.issueToken(userId)}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  return (await res.json()).data
}

describe('room page in the shell', () => {
  it('joins a lobby and marks the author ready', async () => {
    await lane.signIn()
    await lane.open('#/room/1')
    await lane.find('.lobby-tile[data-user="1"]')
    await lane.click('.lobby-ready')
    await lane.waitFor(() => document.querySelector('.lobby-ready')?.textContent?.includes('✓ 我已准备'))
    await lane.waitFor(() => document.querySelector('.lobby-line')?.textContent?.startsWith('2 / 3'))
  })

  it('follows a running race live and paints lobby and race in both themes', async () => {
    const room = (await asUser(1, 'POST', '/api/mobile/rooms', { name: '壳里冲刺', target_words: 100 })).room
    await asUser(33, 'POST', `/api/mobile/rooms/${room.id}/join`)
    for (const theme of ['light', 'dark'] as const) {
      await lane.setTheme(theme)
      await lane.signIn()
      await lane.open(`#/room/${room.id}`)
      await lane.find('.lobby-card')
      const { png, blank } = await paintedShot(lane, '.room-name, .lobby-title, .tile-name, .lobby-ready', `room-lobby-${theme}`)
      expect(colourCount(png)).toBeGreaterThan(20)
      expect(blank).toEqual([])
    }
    await lane.click('.lobby-start')
    await lane.find('.sprint-pane .lane[data-user="33"]')
    await asUser(33, 'POST', `/api/mobile/rooms/${room.id}/words`, { words_current: 60 })
    await lane.waitFor(() => document.querySelector('.lane[data-user="33"] .lane-words')?.textContent?.startsWith('60 字'))
    await asUser(33, 'POST', `/api/mobile/rooms/${room.id}/cheer`, { message: '一起冲' })
    await lane.waitFor(() => document.querySelector('.cheer-row')?.textContent?.includes('一起冲'))
    const { png, blank } = await paintedShot(lane, '.room-name, .track-title, .rank-name, .cheer-message', 'room-sprint-dark')
    expect(colourCount(png)).toBeGreaterThan(20)
    expect(blank).toEqual([])
  })
})
