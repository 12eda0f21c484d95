export type SaveState = 'idle' | 'dirty' | 'saving' | 'saved' | 'error'

export const SAVE_STATUS: Record<SaveState, { text: string; colour: string }> = {
  idle: { text: '云同步 online', colour: 'var(--color-success)' },
  dirty: { text: '未保存', colour: 'var(--color-warning)' },
  saving: { text: '保存中…', colour: 'var(--color-info)' },
  saved: { text: '已保存', colour: 'var(--color-success)' },
  error: { text: '保存失败 ✗', colour: 'var(--color-error)' },
}

export const AUTOSAVE_DELAY_MS = 2_500
export const SAVED_TO_IDLE_MS = 5_000
/** Retries of a save whose text no draft could hold: doubling from the first delay up to the last. */
export const RETRY_FIRST_MS = 2_000
export const RETRY_MAX_MS = 60_000
export const UNTITLED_CHAPTER = '未命名章节'
