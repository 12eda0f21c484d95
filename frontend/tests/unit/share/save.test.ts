import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { BRIDGE_NAME } from '@/shell'
import { savePngFile, saveTextFile } from '@/share/useShareCard'

interface Call {
  command: string
  args: Record<string, unknown>
  payload?: ArrayBuffer | Uint8Array
}

/** A shell whose save dialog answers `picked` (null = cancelled) and whose writes may fail. */
function installShell(picked: string | null, options: { writeError?: string } = {}) {
  const calls: Call[] = []
  ;(window as unknown as Record<string, unknown>)[BRIDGE_NAME] = {
    label: 'main',
    async invoke(command: string, args: Record<string, unknown> = {}, payload?: ArrayBuffer | Uint8Array) {
      calls.push({ command, args, payload })
      if (command === 'plugin:dialog|save') return picked
      if (command.startsWith('plugin:fs|') && options.writeError) throw new Error(options.writeError)
      return null
    },
  }
  return calls
}

const PNG_BYTES = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 1, 2, 255])
const pngDataUrl = `data:image/png;base64,${btoa(String.fromCharCode(...PNG_BYTES))}`

interface Download {
  name: string
  blob: Blob
}

/** Captures the browser download: the link's name and the blob behind its object URL. */
function captureDownloads() {
  const downloads: Download[] = []
  const blobs = new Map<string, Blob>()
  let n = 0
  URL.createObjectURL = vi.fn((blob: Blob) => {
    const url = `blob:test/${n++}`
    blobs.set(url, blob)
    return url
  }) as typeof URL.createObjectURL
  URL.revokeObjectURL = vi.fn((url: string) => void blobs.delete(url)) as typeof URL.revokeObjectURL
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    expect(this.isConnected).toBe(true)
    downloads.push({ name: this.download, blob: blobs.get(this.href)! })
  })
  return downloads
}

/** jsdom's Blob has no arrayBuffer(); its FileReader does the reading. */
function blobBytes(blob: Blob): Promise<ArrayBuffer> {
  vi.useRealTimers()
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(reader.result as ArrayBuffer)
    reader.onerror = () => reject(reader.error)
    reader.readAsArrayBuffer(blob)
  })
}

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  delete (window as unknown as Record<string, unknown>)[BRIDGE_NAME]
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('savePngFile in the shell', () => {
  it('offers the name with one "PNG 图片" filter and writes the decoded bytes to the picked path', async () => {
    const calls = installShell('/home/a/Documents/风起-长图.png')
    await expect(savePngFile(pngDataUrl, '风起-长图.png')).resolves.toBe('/home/a/Documents/风起-长图.png')
    expect(calls.map((c) => c.command)).toEqual(['plugin:dialog|save', 'plugin:fs|write_file'])
    expect(calls[0]!.args).toEqual({ options: { defaultPath: '风起-长图.png', filters: [{ name: 'PNG 图片', extensions: ['png'] }] } })
    expect(calls[1]!.args).toEqual({ path: '/home/a/Documents/风起-长图.png' })
    expect(Array.from(calls[1]!.payload as Uint8Array)).toEqual(Array.from(PNG_BYTES))
  })

  it('answers null and writes nothing when the dialog is cancelled', async () => {
    const calls = installShell(null)
    await expect(savePngFile(pngDataUrl, 'a.png')).resolves.toBeNull()
    expect(calls.map((c) => c.command)).toEqual(['plugin:dialog|save'])
  })

  it('fails with the shell’s text when the write is refused', async () => {
    installShell('/etc/a.png', { writeError: 'forbidden path: /etc/a.png' })
    await expect(savePngFile(pngDataUrl, 'a.png')).rejects.toThrow('forbidden path: /etc/a.png')
  })

  it.each([
    ['an empty canvas URL', 'data:,'],
    ['no image data', 'data:image/png;base64,'],
    ['not a PNG', `data:image/png;base64,${btoa('hello world')}`],
    ['another type', `data:image/jpeg;base64,${btoa(String.fromCharCode(...PNG_BYTES))}`],
  ])('refuses %s before any dialog opens', async (_name, url) => {
    const calls = installShell('/home/a/x.png')
    await expect(savePngFile(url, 'x.png')).rejects.toThrow(/未保存/)
    expect(calls).toEqual([])
  })
})

describe('saveTextFile in the shell', () => {
  it.each([
    ['第一章.txt', '第一章.txt', 'TXT', 'txt'],
    ['笔记.md', '笔记.md', 'MD', 'md'],
    ['第一章', '第一章.txt', 'TXT', 'txt'],
  ])('saves "%s" as %s with the filter %s', async (given, name, filterName, extension) => {
    const calls = installShell(`/home/a/Documents/${name}`)
    await expect(saveTextFile('第一段\n\n第二段', given)).resolves.toBe(`/home/a/Documents/${name}`)
    expect(calls[0]!.args).toEqual({ options: { defaultPath: name, filters: [{ name: filterName, extensions: [extension] }] } })
    expect(calls[1]).toMatchObject({
      command: 'plugin:fs|write_text_file',
      args: { path: `/home/a/Documents/${name}`, contents: '第一段\n\n第二段' },
    })
  })

  it('gives null and writes nothing when cancelled, and fails when the write fails', async () => {
    const calls = installShell(null)
    await expect(saveTextFile('x', 'a.txt')).resolves.toBeNull()
    expect(calls.map((c) => c.command)).toEqual(['plugin:dialog|save'])
    delete (window as unknown as Record<string, unknown>)[BRIDGE_NAME]
    installShell('/x/a.txt', { writeError: 'disk full' })
    await expect(saveTextFile('x', 'a.txt')).rejects.toThrow('disk full')
  })
})

describe('saving outside the shell', () => {
  it('downloads the PNG under its name, removes the link on the next turn and answers null', async () => {
    const downloads = captureDownloads()
    await expect(savePngFile(pngDataUrl, '风起-长图.png')).resolves.toBeNull()
    expect(downloads).toHaveLength(1)
    expect(downloads[0]!.name).toBe('风起-长图.png')
    expect(downloads[0]!.blob.type).toBe('image/png')
    expect(document.querySelectorAll('a').length).toBe(1)
    vi.advanceTimersByTime(0)
    expect(document.querySelectorAll('a').length).toBe(0)
    vi.runAllTimers()
    expect(URL.revokeObjectURL).toHaveBeenCalledTimes(1)
    expect(new Uint8Array(await blobBytes(downloads[0]!.blob))).toEqual(PNG_BYTES)
  })

  it('downloads text as UTF-8 plain text, ".txt" added to a bare name', async () => {
    const downloads = captureDownloads()
    await expect(saveTextFile('正文', '第一章')).resolves.toBeNull()
    expect(downloads[0]!.name).toBe('第一章.txt')
    expect(downloads[0]!.blob.type).toBe('text/plain;charset=utf-8')
    vi.runAllTimers()
    expect(new TextDecoder().decode(await blobBytes(downloads[0]!.blob))).toBe('正文')
  })
})
