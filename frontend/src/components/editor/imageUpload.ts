import { uploadImage } from '@/api/feedback'
import { AuthorError, errorText } from '@/errors'

export const MAX_IMAGE_BYTES = 6 * 1024 * 1024

export const UPLOAD_TEXT = {
  notImage: '只支持图片文件',
  tooLarge: '图片不能超过 6 MB',
  uploading: '图片上传中…',
  noAddress: '未拿到图片地址',
  /** The editor shows another document (note, chapter) than the one the upload started in. */
  otherDocument: '图片上传完成时已换到别的内容，没有插入',
} as const

export interface UploadNotices {
  warning(text: string): void
  error(text: string): void
  /** Shows the loading message; the returned function removes it. */
  loading(text: string): () => void
}

export function isImageFile(file: { type: string }): boolean {
  return typeof file.type === 'string' && file.type.startsWith('image/')
}

/** The file name without its last extension: the image's alternative text. */
export function altTextOf(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot > 0 ? name.slice(0, dot) : name
}

export interface UploadTarget {
  /** False once the editor is gone: a late upload then inserts nothing. */
  alive(): boolean
  /** True once the editor holds another document than the one the upload began in. */
  replaced?(): boolean
  insertImage(src: string, alt: string): void
}

/**
 * Checks, uploads and inserts one image. Answers the inserted address, or null when the file was
 * refused, the upload failed or the editor went away meanwhile.
 */
export async function uploadAndInsert(file: File, target: UploadTarget, notices: UploadNotices): Promise<string | null> {
  if (!isImageFile(file)) {
    notices.warning(UPLOAD_TEXT.notImage)
    return null
  }
  if (file.size > MAX_IMAGE_BYTES) {
    notices.warning(UPLOAD_TEXT.tooLarge)
    return null
  }
  const done = notices.loading(UPLOAD_TEXT.uploading)
  try {
    const src = await uploadImage(file, 'topic', file.name)
    if (!target.alive()) return null
    if (target.replaced?.()) {
      notices.warning(UPLOAD_TEXT.otherDocument)
      return null
    }
    if (!src) throw new AuthorError(UPLOAD_TEXT.noAddress)
    target.insertImage(src, altTextOf(file.name))
    return src
  } catch (error) {
    if (target.alive()) notices.error(`上传失败：${errorText(error)}`)
    return null
  } finally {
    done()
  }
}

/** The image files of a drop or a paste; empty when the editor should handle it as usual. */
export function imageFilesOf(items: { files?: FileList | null; items?: DataTransferItemList | null } | null, firstOnly: boolean): File[] {
  if (!items) return []
  if (firstOnly && items.items) {
    for (const item of Array.from(items.items)) {
      if (item.kind === 'file' && item.type.startsWith('image/')) {
        const file = item.getAsFile()
        if (file) return [file]
      }
    }
    return []
  }
  return Array.from(items.files ?? []).filter(isImageFile)
}
