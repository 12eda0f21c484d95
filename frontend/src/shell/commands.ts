import { invoke } from './bridge'

/** Shows the overlay window on the room's route, restores it if minimized and focuses it. */
export async function spawnOverlay(roomId: number): Promise<void> {
  if (!Number.isSafeInteger(roomId)) throw new Error(`invalid room id: ${roomId}`)
  await invoke('spawn_overlay', { roomId })
}

/** Hides the overlay window; the program never closes it. */
export async function closeOverlay(): Promise<void> {
  await invoke('close_overlay')
}

export async function toggleMainWindow(): Promise<void> {
  await invoke('toggle_main_window')
}
