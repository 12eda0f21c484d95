import { hasShell, saveDialog, writeFile, writeTextFile } from '@/shell'
import { pngFileName, textFileName } from './fileNames'
import { PNG_SIGNATURE } from './png'
import { AuthorError } from '@/errors'

/** The bytes of a PNG data URL; refuses anything that is not a non-empty PNG, so nothing empty is saved. */
export function pngDataUrlBytes(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(',')
  if (comma < 0 || !/^data:image\/png;base64$/i.test(dataUrl.slice(0, comma))) {
    throw new AuthorError('图片数据无效，未保存')
  }
  let binary: string
  try {
    binary = atob(dataUrl.slice(comma + 1))
  } catch {
    throw new AuthorError('图片数据无效，未保存')
  }
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  if (bytes.length <= PNG_SIGNATURE.length || PNG_SIGNATURE.some((b, i) => bytes[i] !== b)) {
    throw new AuthorError('图片数据为空或已损坏，未保存')
  }
  return bytes
}

/** Hands a file to the browser's download; the link goes on the next turn, the object URL a little later. */
export function download(blob: Blob, fileName: string, revokeAfterMs = 30_000): void {
  const url = URL.createObjectURL(blob)
  const link = document.createElement('a')
  link.href = url
  link.download = fileName
  link.style.display = 'none'
  document.body.appendChild(link)
  link.click()
  setTimeout(() => link.remove(), 0)
  // Revoking at once can cut a large download short in some engines.
  setTimeout(() => URL.revokeObjectURL(url), revokeAfterMs)
}

/**
 * Saves a PNG: through the shell's save dialog and file write (answers the path, or null when the
 * author cancels), else as a browser download (answers null).
 */
export async function savePngFile(dataUrl: string, fileName: string): Promise<string | null> {
  const bytes = pngDataUrlBytes(dataUrl)
  const name = pngFileName(fileName)
  if (!hasShell()) {
    download(new Blob([bytes as BlobPart], { type: 'image/png' }), name)
    return null
  }
  const path = await saveDialog({ defaultPath: name, filters: [{ name: 'PNG 图片', extensions: ['png'] }] })
  if (!path) return null
  await writeFile(path, bytes)
  return path
}

/** Saves a text as UTF-8, like `savePngFile`; the dialog's one filter is the name's extension. */
export async function saveTextFile(text: string, fileName: string): Promise<string | null> {
  const { name, extension } = textFileName(fileName)
  if (!hasShell()) {
    download(new Blob([text], { type: 'text/plain;charset=utf-8' }), name)
    return null
  }
  const path = await saveDialog({
    defaultPath: name,
    filters: [{ name: extension.toUpperCase(), extensions: [extension] }],
  })
  if (!path) return null
  await writeTextFile(path, text)
  return path
}
