/**
 * Share cards, long images and saved files: the renderer, the two savers, the plain-text reduction,
 * and `useShareCard` for pages, which adds the busy state and the toasts every caller shows.
 */
import { readonly, ref } from 'vue'
import { failureText } from '@/errors'
import { useToast, type ToastService } from '@/services/toast'
import { hasShell } from '@/shell'
import { safeFileName, shownPath } from './fileNames'
import type { ShareCardOptions } from './layout'
import { renderShareCard } from './render'
import { savePngFile, saveTextFile } from './save'
import { stripMarkdown } from './stripMarkdown'

export type { ShareCardOptions } from './layout'
export { renderShareCard } from './render'
export { savePngFile, saveTextFile } from './save'
export { stripMarkdown } from './stripMarkdown'
export { safeFileName, shownPath } from './fileNames'

export interface SaveImageOptions {
  /** Shown after a browser download, where no path comes back; a cancelled dialog shows nothing. */
  downloadedText?: string
  /** Asked once the image is drawn; false (the page was left) opens no dialog and says nothing. */
  stillWanted?: () => boolean
  /** Called when the file was written or handed to the download, not on a cancelled dialog. */
  onSaved?: (path: string | null) => void
}

export function useShareCard(toast: ToastService = useToast()) {
  const busy = ref(false)
  /** How far a long image is (0 to 1) while it is drawn in bands; pages may show it on the busy button. */
  const progress = ref(0)

  /** Saves plain text; toasts "已保存到 <path>" or "保存失败：…". Answers the path, or null. */
  async function saveText(text: string, fileName: string): Promise<string | null> {
    try {
      const path = await saveTextFile(text, fileName)
      if (path) toast.success(`已保存到 ${shownPath(path)}`)
      return path
    } catch (error) {
      toast.error(failureText('保存', error))
      return null
    }
  }

  /**
   * Draws a card or long image and saves it; ignored while one is being made. Toasts
   * "已保存到 <path>", or "生成失败：…" when drawing or saving fails. Answers the path, or null.
   */
  async function saveImage(options: ShareCardOptions, fileName: string, extra: SaveImageOptions = {}): Promise<string | null> {
    if (busy.value) return null
    busy.value = true
    progress.value = 0
    try {
      const image = await renderShareCard(options, (done) => (progress.value = done))
      if (extra.stillWanted && !extra.stillWanted()) return null
      const path = await savePngFile(image, fileName)
      if (path) toast.success(`已保存到 ${shownPath(path)}`)
      else if (extra.downloadedText && !hasShell()) toast.success(extra.downloadedText)
      if (path || !hasShell()) extra.onSaved?.(path)
      return path
    } catch (error) {
      toast.error(failureText('生成', error))
      return null
    } finally {
      busy.value = false
    }
  }

  return {
    busy: readonly(busy),
    progress: readonly(progress),
    saveText,
    saveImage,
    renderShareCard,
    savePngFile,
    saveTextFile,
    stripMarkdown,
    safeFileName,
    shownPath,
  }
}
