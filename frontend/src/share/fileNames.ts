import { lastCodePoints } from './text'

const UNSAFE_FILE_NAME_CHARS = /[/\\:*?"<>|]/g

/** A title made usable as a file name: each / \ : * ? " < > | becomes "_"; a blank title gives the fallback. */
export function safeFileName(title: string | null | undefined, fallback: string): string {
  const name = (title ?? '').trim() || fallback
  return name.replace(UNSAFE_FILE_NAME_CHARS, '_')
}

export const SHOWN_PATH_LIMIT = 60
const SHOWN_PATH_TAIL = 58

/** A saved path as a toast shows it: longer than 60 characters, "…" and its last 58. */
export function shownPath(path: string): string {
  return Array.from(path).length > SHOWN_PATH_LIMIT ? `…${lastCodePoints(path, SHOWN_PATH_TAIL)}` : path
}

/** The extension after the name's last "." ("" when there is none, or nothing follows the dot). */
export function extensionOf(fileName: string): string {
  const dot = fileName.lastIndexOf('.')
  return dot < 0 ? '' : fileName.slice(dot + 1)
}

/** A text file's name and extension; a name without one is saved as ".txt" rather than as a bare file. */
export function textFileName(fileName: string): { name: string; extension: string } {
  const extension = extensionOf(fileName)
  if (extension !== '') return { name: fileName, extension }
  return { name: `${fileName.replace(/\.+$/, '') || '未命名'}.txt`, extension: 'txt' }
}

/** A PNG's file name always ends in ".png", so the dialog's filter and the saved file agree. */
export function pngFileName(fileName: string): string {
  const name = fileName.trim() || '图片'
  return /\.png$/i.test(name) ? name : `${name}.png`
}
