import { AuthorError, errorText, statusText } from '@/errors'
import { LOCAL_ERROR_TEXT } from '@/http'
import { shownPath } from '@/share/fileNames'
import { download } from '@/share/save'
import { hasShell, saveDialog, writeFile } from '@/shell'
import { openUrl } from '@/shell/opener'

const UNSAFE_NAME_CHARS = /[\\/:*?"<>|]/g
const NAME_LIMIT = 40
const KNOWN_EXTENSIONS = /\.(png|jpe?g|webp|gif)$/

/** The image's extension from its address: png, jpg, webp or gif; "png" when unknown or unparsable. */
function imageExtension(url: string): string {
  try {
    const match = new URL(url).pathname.toLowerCase().match(KNOWN_EXTENSIONS)
    return match ? (match[1] === 'jpeg' ? 'jpg' : match[1]!) : 'png'
  } catch {
    return 'png'
  }
}

/** "<name>[-<style>]-<seconds>.<ext>", the name made safe for every file system and cut to 40 characters. */
export function buildImageFileName(name: string | null | undefined, style: string | null | undefined, url: string, nowMs = Date.now()): string {
  const base = Array.from((name || 'image').replace(UNSAFE_NAME_CHARS, '_')).slice(0, NAME_LIMIT).join('')
  const stamp = Math.floor(nowMs / 1000)
  return `${base}${style ? `-${style}` : ''}-${stamp}.${imageExtension(url)}`
}

/** The last segment of the address's path, percent-decoded; "image.png" when there is none. */
export function fileNameFromUrl(url: string): string {
  try {
    const last = new URL(url).pathname.split('/').pop() ?? ''
    let decoded = last
    try {
      decoded = decodeURIComponent(last)
    } catch {
      // A stray "%" keeps the segment as it is.
    }
    return decoded || 'image.png'
  } catch {
    return 'image.png'
  }
}

/**
 * How a save ended: handed to the browser's download, written by the shell to `path`, the shell's dialog
 * cancelled, the address opened for a manual save, or nothing possible (`message` says why).
 */
export type ImageSaveOutcome =
  | { kind: 'downloaded' }
  | { kind: 'saved'; path: string }
  | { kind: 'cancelled' }
  | { kind: 'opened' }
  | { kind: 'failed'; message: string }

export interface ImageSaveDeps {
  fetch?: typeof fetch
  inShell?: () => boolean
  saveDialog?: typeof saveDialog
  writeFile?: typeof writeFile
  open?: (url: string) => Promise<void>
  /** Hands a blob to the browser's download. */
  download?: (blob: Blob, fileName: string) => void
}

const browserDownload = (blob: Blob, fileName: string) => download(blob, fileName, 1000)

const isWebAddress = (url: string) => {
  try {
    const { protocol } = new URL(url)
    return protocol === 'http:' || protocol === 'https:'
  } catch {
    return false
  }
}

/**
 * Saves an image. In the shell the web view has no download, so the file goes through the save dialog;
 * in a browser it becomes a download. When the image cannot be read, an http(s) address is opened for
 * a manual save instead.
 */
export async function downloadImage(url: string, fileName?: string, deps: ImageSaveDeps = {}): Promise<ImageSaveOutcome> {
  if (!url) return { kind: 'failed', message: '没有图片地址' }
  const name = fileName || fileNameFromUrl(url)
  const inShell = (deps.inShell ?? hasShell)()
  let blob: Blob
  try {
    const res = await (deps.fetch ?? fetch)(url, { mode: 'cors' })
    if (!res.ok) throw new AuthorError(statusText(res.status))
    blob = await res.blob()
  } catch (error) {
    console.warn('[downloadImage] fetch 失败，fallback 新窗口:', error)
    // Reading failed without an answer of its own: the image could not be reached.
    if (!isWebAddress(url)) return { kind: 'failed', message: error instanceof AuthorError ? error.message : LOCAL_ERROR_TEXT.network }
    try {
      await (deps.open ?? openUrl)(url)
      return { kind: 'opened' }
    } catch (openError) {
      return { kind: 'failed', message: errorText(openError) }
    }
  }
  if (!inShell) {
    ;(deps.download ?? browserDownload)(blob, name)
    return { kind: 'downloaded' }
  }
  try {
    const extension = name.includes('.') ? name.slice(name.lastIndexOf('.') + 1) : 'png'
    const path = await (deps.saveDialog ?? saveDialog)({ defaultPath: name, filters: [{ name: '图片', extensions: [extension] }] })
    if (!path) return { kind: 'cancelled' }
    await (deps.writeFile ?? writeFile)(path, new Uint8Array(await blob.arrayBuffer()))
    return { kind: 'saved', path }
  } catch (error) {
    return { kind: 'failed', message: errorText(error) }
  }
}

/** The toast each outcome earns; a cancelled dialog says nothing. */
export function saveOutcomeToast(outcome: ImageSaveOutcome): { kind: 'success' | 'info' | 'error'; text: string } | null {
  switch (outcome.kind) {
    case 'downloaded':
      return { kind: 'success', text: '已开始下载' }
    case 'saved':
      return { kind: 'success', text: `已保存到 ${shownPath(outcome.path)}` }
    case 'opened':
      return { kind: 'info', text: '已在新窗口打开，可右键保存' }
    case 'failed':
      return { kind: 'error', text: `保存失败：${outcome.message}` }
    default:
      return null
  }
}
