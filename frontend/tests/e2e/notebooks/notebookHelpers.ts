import type { Page } from 'playwright-core'
import type { Harness } from '../harness'
import { NOTE_AUTOSAVE_MS } from '../../../src/notebooks/noteSession'
import { serviceCaller, storedDraft } from '../editor-page/editorHelpers'

export const NOTE_PATH = '/api/mobile/custom-notebooks/notes/*'
export const NOTEBOOK = 601
export const EMPTY_NOTEBOOK = 602
export const FIRST_NOTE = 6001
export const SECOND_NOTE = 6002
export const HTML_NOTE = 6003
export const DRAFT_QUESTION = '发现未上传的本地草稿'

export interface ServiceNote {
  id: number
  title: string
  content_html: string
  updated_at: string
}

/** Opens a custom notebook with a full load and waits for its list (and its first note, when it has notes). */
export async function openNotebook(h: Harness, page: Page, id = NOTEBOOK, withNote = true): Promise<void> {
  if (!page.url().startsWith('about:')) await page.goto('about:blank')
  await h.open(page, `#/custom-notebook/${id}`)
  if (withNote) await page.locator('.note-column .ProseMirror').waitFor()
  else await page.locator('.main-empty, .main-hint').first().waitFor()
}

export const noteRow = (page: Page, id: number) => page.locator(`.note-row[data-id="${id}"]`)
export const openRow = (page: Page) => page.locator('.note-row.is-open')

/** Waits until the note is the open one (its row marked, its title in the field). */
export async function noteOpen(page: Page, id: number): Promise<void> {
  await page.locator(`.note-row.is-open[data-id="${id}"]`).waitFor()
}

/** Types at the end of the open note as committed text input. */
export async function typeInNote(page: Page, text: string): Promise<void> {
  await page.locator('.note-column .ProseMirror').click()
  await page.keyboard.press('Control+End')
  await page.keyboard.insertText(text)
}

export async function typeTitle(page: Page, text: string): Promise<void> {
  await page.locator('.note-title').click()
  await page.keyboard.press('End')
  await page.keyboard.insertText(text)
}

export async function waitNoteStatus(page: Page, text: string | RegExp, timeout = 15_000): Promise<void> {
  await page.locator('.note-status', { hasText: text }).waitFor({ timeout })
}

/**
 * With the page's clock installed: once the edit shows as under way, the clock jumps over the
 * note's autosave delay instead of waiting it out.
 */
export async function noteAutosaveNow(page: Page): Promise<void> {
  await waitNoteStatus(page, '编辑中…')
  await page.clock.fastForward(NOTE_AUTOSAVE_MS)
}

export const noteDraftOf = (page: Page, noteId: number) => storedDraft(page, `quillora_note_draft_${noteId}`)

/** The notes as the service holds them, read as another device of the author. */
export function notesOnService(h: Harness) {
  const call = serviceCaller(h)
  return {
    note: async (id: number) => (await call<{ note: ServiceNote }>('GET', `/api/mobile/custom-notebooks/notes/${id}`)).note,
    restore: (id: number) => call('POST', '/api/mobile/custom-notebooks/trash/restore', { type: 'note', id }),
  }
}
