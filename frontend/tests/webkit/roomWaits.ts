import type { Lane } from './harness'

/** Waits until the room page shows the room by name and is still where it went: a failed load or join leaves for the list. */
export function inRoom(lane: Lane, name: string): Promise<unknown> {
  return lane.waitFor(
    (n: string) => /^#\/room\/\d+$/.test(location.hash) && document.querySelector('.room-detail-page .room-name')?.textContent === n,
    undefined,
    name,
  )
}
