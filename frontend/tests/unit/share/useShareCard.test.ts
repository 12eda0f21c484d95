import { afterEach, describe, expect, it, vi } from 'vitest'
import { LOCAL_ERROR_TEXT } from '@/http'
import { AuthorError } from '@/errors'
import { createRecordingToast } from '@/services/toast'
import { BRIDGE_NAME } from '@/shell'

const render = vi.hoisted(() => ({ renderShareCard: vi.fn() }))
vi.mock('@/share/render', () => render)

const { useShareCard } = await import('@/share/useShareCard')

const PNG = `data:image/png;base64,${btoa(String.fromCharCode(137, 80, 78, 71, 13, 10, 26, 10, 1, 2, 3))}`

function installShell(answer: (command: string) => unknown) {
  ;(window as unknown as Record<string, unknown>)[BRIDGE_NAME] = {
    label: 'main',
    async invoke(command: string) {
      return answer(command)
    },
  }
}

afterEach(() => {
  delete (window as unknown as Record<string, unknown>)[BRIDGE_NAME]
  vi.restoreAllMocks()
  render.renderShareCard.mockReset()
})

const longPath = '/home/author/Documents/' + '风'.repeat(50) + '-长图.png'

describe('useShareCard', () => {
  it('toasts the saved path, shortened past 60 characters', async () => {
    installShell((c) => (c === 'plugin:dialog|save' ? longPath : null))
    render.renderShareCard.mockResolvedValue(PNG)
    const toast = createRecordingToast()
    const share = useShareCard(toast)
    await expect(share.saveImage({ mode: 'long', title: 't' }, 't-长图.png')).resolves.toBe(longPath)
    expect(toast.shown).toEqual([{ kind: 'success', text: `已保存到 …${longPath.slice(-58)}` }])
    await share.saveText('x', 'a.txt')
    expect(toast.shown[1]).toEqual({ kind: 'success', text: `已保存到 …${longPath.slice(-58)}` })
  })

  it('reports drawing and writing failures as "生成失败：" and text failures as "保存失败："', async () => {
    installShell((c) => {
      if (c === 'plugin:dialog|save') return '/home/a/x'
      throw new Error('forbidden path')
    })
    const toast = createRecordingToast()
    const share = useShareCard(toast)
    render.renderShareCard.mockRejectedValueOnce(new AuthorError('二维码图片无法加载'))
    await expect(share.saveImage({ title: 't' }, 'a.png')).resolves.toBeNull()
    render.renderShareCard.mockResolvedValueOnce(PNG)
    await share.saveImage({ title: 't' }, 'a.png')
    await share.saveText('x', 'a.txt')
    expect(toast.shown).toEqual([
      { kind: 'error', text: '生成失败：二维码图片无法加载' },
      // The shell's technical text stays in the console.
      { kind: 'error', text: `生成失败：${LOCAL_ERROR_TEXT.unknown}` },
      { kind: 'error', text: `保存失败：${LOCAL_ERROR_TEXT.unknown}` },
    ])
    expect(share.busy.value).toBe(false)
  })

  it('makes one picture at a time and shows the download text only for a browser download', async () => {
    let finish: (url: string) => void = () => undefined
    render.renderShareCard.mockImplementation(() => new Promise<string>((resolve) => (finish = resolve)))
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => undefined)
    URL.createObjectURL = vi.fn(() => 'blob:x')
    URL.revokeObjectURL = vi.fn()
    const toast = createRecordingToast()
    const share = useShareCard(toast)
    const first = share.saveImage({ title: 't' }, 'a.png', { downloadedText: '卡片已生成' })
    expect(share.busy.value).toBe(true)
    await expect(share.saveImage({ title: 't' }, 'a.png')).resolves.toBeNull()
    expect(render.renderShareCard).toHaveBeenCalledTimes(1)
    finish(PNG)
    await expect(first).resolves.toBeNull()
    expect(share.busy.value).toBe(false)
    expect(toast.shown).toEqual([{ kind: 'success', text: '卡片已生成' }])

    installShell(() => null)
    render.renderShareCard.mockResolvedValue(PNG)
    await share.saveImage({ title: 't' }, 'a.png', { downloadedText: '卡片已生成' })
    expect(toast.shown).toHaveLength(1)
  })

  it('opens no dialog for a page that was left while drawing, and tells a saved file from a cancelled dialog', async () => {
    const asked: string[] = []
    let answer: string | null = '/home/a/Documents/x.png'
    installShell((c) => {
      asked.push(c)
      return c === 'plugin:dialog|save' ? answer : null
    })
    render.renderShareCard.mockResolvedValue(PNG)
    const toast = createRecordingToast()
    const share = useShareCard(toast)
    const saved = vi.fn()
    await expect(share.saveImage({ title: 't' }, 'a.png', { stillWanted: () => false, onSaved: saved })).resolves.toBeNull()
    expect(asked).toEqual([])
    await share.saveImage({ title: 't' }, 'a.png', { onSaved: saved })
    answer = null
    await share.saveImage({ title: 't' }, 'a.png', { onSaved: saved, downloadedText: '卡片已生成' })
    expect(saved.mock.calls).toEqual([['/home/a/Documents/x.png']])
    expect(toast.shown).toEqual([{ kind: 'success', text: '已保存到 /home/a/Documents/x.png' }])
  })
})
