import { describe, expect, it, vi } from 'vitest'
import { buildImageFileName, downloadImage, fileNameFromUrl, saveOutcomeToast, type ImageSaveDeps } from '@/worldbuild/imageFiles'

const NOW = 1_700_000_000_999

describe('image file names', () => {
  it.each([
    ['剑/刀:一', 'ink', 'https://cdn.example/a/B.JPEG', '剑_刀_一-ink-1700000000.jpg'],
    ['', 'anime', 'https://cdn.example/x.webp?v=1', 'image-anime-1700000000.webp'],
    [null, undefined, 'https://cdn.example/x.gif', 'image-1700000000.gif'],
    ['a\\b*c?d"e<f>g|h', '', 'not a url', 'a_b_c_d_e_f_g_h-1700000000.png'],
    ['沈棠', 'cg', 'https://cdn.example/x.tiff', '沈棠-cg-1700000000.png'],
    ['沈棠', 'cg', 'https://cdn.example/x.png#.jpg', '沈棠-cg-1700000000.png'],
  ])('%s / %s / %s', (name, style, url, expected) => {
    expect(buildImageFileName(name, style, url, NOW)).toBe(expected)
  })

  it('cuts the name to 40 characters on a code point, never inside a surrogate pair', () => {
    const name = '字'.repeat(39) + '𠀀𠀁'
    const built = buildImageFileName(name, 'ink', 'https://x.example/a.png', NOW)
    expect(built).toBe(`${'字'.repeat(39)}𠀀-ink-1700000000.png`)
    expect(built).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/)
  })

  it.each([
    ['https://cdn.example/imgs/%E6%B2%88%E6%A3%A0.png', '沈棠.png'],
    ['https://cdn.example/imgs/', 'image.png'],
    ['https://cdn.example/a%ZZ.png', 'a%ZZ.png'],
    ['::nonsense', 'image.png'],
  ])('file name of %s', (url, expected) => {
    expect(fileNameFromUrl(url)).toBe(expected)
  })
})

function deps(over: Partial<ImageSaveDeps> = {}) {
  const bytes = new Uint8Array([137, 80, 78, 71, 1, 2, 3])
  const base = {
    fetch: vi.fn(async (): Promise<Response> => new Response(bytes, { status: 200 })),
    inShell: () => false,
    saveDialog: vi.fn(async (): Promise<string | null> => '/home/me/Documents/a.png'),
    writeFile: vi.fn(async () => undefined),
    open: vi.fn(async () => undefined),
    download: vi.fn(),
    bytes,
  }
  return { ...base, ...over } as typeof base
}

describe('downloadImage', () => {
  it('hands the bytes to the browser download under the given name, or the address’s own', async () => {
    const d = deps()
    await expect(downloadImage('https://cdn.example/p/q.png', 'x-1.png', d)).resolves.toEqual({ kind: 'downloaded' })
    await downloadImage('https://cdn.example/p/q.png', undefined, d)
    expect(d.download.mock.calls.map((c) => c[1])).toEqual(['x-1.png', 'q.png'])
    expect(d.fetch).toHaveBeenCalledWith('https://cdn.example/p/q.png', { mode: 'cors' })
  })

  it('in the shell saves through the dialog and writes the fetched bytes; a cancel writes nothing', async () => {
    const d = deps({ inShell: () => true })
    await expect(downloadImage('https://cdn.example/q.png', '沈棠-anime-1.png', d)).resolves.toEqual({ kind: 'saved', path: '/home/me/Documents/a.png' })
    expect(d.saveDialog).toHaveBeenCalledWith({ defaultPath: '沈棠-anime-1.png', filters: [{ name: '图片', extensions: ['png'] }] })
    expect(d.writeFile).toHaveBeenCalledWith('/home/me/Documents/a.png', d.bytes)
    expect(d.download).not.toHaveBeenCalled()

    d.saveDialog.mockResolvedValueOnce(null)
    await expect(downloadImage('https://cdn.example/q.png', 'b.png', d)).resolves.toEqual({ kind: 'cancelled' })
    expect(d.writeFile).toHaveBeenCalledTimes(1)
  })

  it('falls back to opening an http(s) address when the image cannot be read, and opens nothing else', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const d = deps({ fetch: vi.fn(async () => new Response('x', { status: 500 })) })
    await expect(downloadImage('https://cdn.example/q.png', 'a.png', d)).resolves.toEqual({ kind: 'opened' })
    expect(d.open).toHaveBeenCalledWith('https://cdn.example/q.png')
    expect(warn.mock.calls[0]![0]).toBe('[downloadImage] fetch 失败，fallback 新窗口:')
    expect(String(warn.mock.calls[0]![1])).toContain('服务返回错误（500）')

    const refused = deps({ fetch: vi.fn(async () => Promise.reject(new TypeError('blocked'))) })
    await expect(downloadImage('javascript:alert(1)', 'a.png', refused)).resolves.toMatchObject({ kind: 'failed' })
    expect(refused.open).not.toHaveBeenCalled()
    await expect(downloadImage('', 'a.png', refused)).resolves.toMatchObject({ kind: 'failed' })
    warn.mockRestore()
  })

  it('names each outcome’s toast; a cancel says nothing', () => {
    expect(saveOutcomeToast({ kind: 'downloaded' })).toEqual({ kind: 'success', text: '已开始下载' })
    expect(saveOutcomeToast({ kind: 'saved', path: '/tmp/a.png' })).toEqual({ kind: 'success', text: '已保存到 /tmp/a.png' })
    expect(saveOutcomeToast({ kind: 'opened' })).toEqual({ kind: 'info', text: '已在新窗口打开，可右键保存' })
    expect(saveOutcomeToast({ kind: 'failed', message: '磁盘已满' })).toEqual({ kind: 'error', text: '保存失败：磁盘已满' })
    expect(saveOutcomeToast({ kind: 'cancelled' })).toBeNull()
  })
})
