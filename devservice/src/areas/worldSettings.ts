import type { State } from '../state.js'

/** A world-building setting of a book (character, place, item…). */
export interface SettingRecord {
  id: number
  user_id: number
  book_id: number
  type: string
  name: string
  description: string
  updated_at: string
}

const settingsArea = {
  name: 'worldSettings',
  seed: (): SettingRecord[] => [],
}

/** The live settings; restored ones come back here. */
export function worldSettings(state: State): SettingRecord[] {
  return state.area(settingsArea)
}
