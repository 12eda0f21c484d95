import { describe, expect, it, vi } from 'vitest'
import { AxiosError, AxiosHeaders } from 'axios'
import { defaultStyleForType, STYLES_BY_TYPE, type Setting, type SettingImageResult } from '@/api/worldbuild'
import { createRecordingToast } from '@/services/toast'
import { advancedOf, auditText, createImageDialog, emptyImageDialog, imageKindOf, quotaPillText, quotaUsedUp } from '@/worldbuild/imageDialog'

const record = (over: Partial<Setting> = {}): Setting =>
  ({
    id: 1,
    type: 'character',
    name: '沈棠',
    aliases: [],
    summary: '',
    content: '',
    importance: 9,
    linked_entity_id: null,
    cover_url: '',
    meta: { hair_color: ' 银白 ', eye_color: '', reference_images: ['r1'], gallery: [{ url: 'g1', style: 'ink', prompt: '' }, { url: 'g2', style: 'cg', prompt: '' }] },
    updated_at: '',
    ...over,
  }) as Setting

function httpError(status: number, message?: string) {
  const headers = new AxiosHeaders()
  return new AxiosError('failed', 'ERR_BAD_RESPONSE', undefined, undefined, { status, statusText: '', headers, config: { headers }, data: message ? { message } : {} })
}

function setup(generate: (req: unknown) => Promise<SettingImageResult>) {
  const state = emptyImageDialog()
  const toast = createRecordingToast()
  const quota = { value: null as null | { quota: number; used_month: number } }
  const onFace = vi.fn()
  const onMeta = vi.fn()
  const onAbandoned = vi.fn()
  const requests: unknown[] = []
  const signals: (AbortSignal | undefined)[] = []
  const dialog = createImageDialog(state, {
    toast,
    quota,
    onFace,
    onMeta,
    onAbandoned,
    now: () => 1_700_000_000_000,
    save: async () => ({ kind: 'downloaded' }),
    api: {
      generateSettingImage: async (_id, req, signal) => (requests.push(req), signals.push(signal), generate(req)),
      setSettingFace: async () => ({}),
      uploadSettingReference: async () => ({ reference_images: ['r1', 'r2'] }),
      deleteSettingReference: async () => ({}) as never,
    },
  })
  return { state, toast, quota, onFace, onMeta, onAbandoned, requests, signals, dialog }
}

const ok = (urls: string[], extra: Partial<SettingImageResult> = {}): SettingImageResult => ({ image_urls: urls, quota: { quota: 20, used_month: 3 }, audit_blocked: 0, ...extra })

describe('image tables and texts', () => {
  it('default styles, kinds, precision fields and the pill', () => {
    expect(['character', 'place', 'world', 'faction', 'item', 'system', 'dragon'].map(defaultStyleForType)).toEqual(['anime', 'cinematic', 'epic', 'heraldic', 'game_asset', 'anime', 'anime'])
    expect(Object.values(STYLES_BY_TYPE).every((styles) => styles.length === 5)).toBe(true)
    expect([imageKindOf({ type: 'faction' }), imageKindOf({ type: '' }), imageKindOf(null)]).toEqual(['faction', 'place', 'place'])
    expect(advancedOf({ a: '  ', b: ' 银白 ', c: '' })).toEqual({ b: '银白' })
    expect(advancedOf({ a: ' ' })).toEqual({})
    expect([quotaPillText(null), quotaPillText({ quota: 20, used_month: 3 }), quotaPillText({ quota: 20, used_month: 25 })]).toEqual(['', '本月剩 17 / 20 张', '本月剩 0 / 20 张'])
    expect([quotaUsedUp(null), quotaUsedUp({ quota: 20, used_month: 19 }), quotaUsedUp({ quota: 20, used_month: 20 })]).toEqual([false, false, true])
    expect([auditText(0, 1), auditText(2, 1), auditText(2, 0)]).toEqual([null, '本次有 2 张图因不符合平台规范被屏蔽（未扣配额）', '生成的图均不符合平台规范，已全部屏蔽（未扣配额）'])
  })
})

describe('image dialog', () => {
  it('opens a character with its references, history newest first and the recognised values', () => {
    const t = setup(async () => ok([]))
    t.dialog.open(record())
    expect(t.state).toMatchObject({ kind: 'character', style: 'anime', pose: 'portrait_half_front', count: 1, references: ['r1'], recognised: { hair_color: '银白' } })
    expect(t.state.history.map((g) => g.url)).toEqual(['g2', 'g1'])
    expect(Object.keys(t.state.advanced)).toHaveLength(10)
    t.dialog.open(record({ type: 'faction', meta: null }))
    expect(t.state).toMatchObject({ kind: 'faction', style: 'heraldic', references: [], history: [], recognised: {} })
    expect(Object.keys(t.state.advanced)).toEqual(['totem', 'color', 'alignment', 'shape', 'extras'])
  })

  it('sends the character request, shows candidates, keeps the allowance, merges the recognised values and tells the page', async () => {
    const t = setup(async () => ok(['n1', 'n2'], { extracted: { hair_color: '乌黑', eye_color: '碧绿' } }))
    t.dialog.open(record())
    t.state.advanced.hair_style = '  马尾 '
    t.state.advanced.outfit = '   '
    await t.dialog.generate()
    expect(t.requests[0]).toEqual({ style: 'anime', pose: 'portrait_half_front', user_hint: '', count: 1, advanced: { hair_style: '马尾' }, auto_extract: true, apply_as_face: false })
    expect(t.state).toMatchObject({ candidates: ['n1', 'n2'], generating: false, pending: 0, error: '', recognised: { hair_color: '乌黑', eye_color: '碧绿' } })
    expect(t.quota.value).toEqual({ quota: 20, used_month: 3 })
    expect(t.state.history.map((g) => g.url)).toEqual(['n2', 'n1', 'g2', 'g1'])
    expect(t.onMeta.mock.calls[0]![1].gallery.map((g: { url: string }) => g.url)).toEqual(['g1', 'g2', 'n1', 'n2'])

    t.dialog.open(record({ type: 'place' }))
    await t.dialog.generate()
    expect(t.requests[1]).toEqual({ style: 'cinematic', user_hint: '', count: 1, advanced: {}, apply_as_face: false })
  })

  it.each([
    ['two withheld, one back', ok(['n1'], { audit_blocked: 2 }), '', ['warning:本次有 2 张图因不符合平台规范被屏蔽（未扣配额）']],
    ['all withheld', ok([], { audit_blocked: 2 }), '生成成功但没拿到图片，请重试', ['warning:生成的图均不符合平台规范，已全部屏蔽（未扣配额）']],
    ['no images', ok([]), '生成成功但没拿到图片，请重试', []],
  ])('review: %s', async (_n, answer, error, toasts) => {
    const t = setup(async () => answer)
    t.dialog.open(record())
    await t.dialog.generate()
    expect(t.state.error).toBe(error)
    expect(t.toast.shown.map((s) => `${s.kind}:${s.text}`)).toEqual(toasts)
  })

  it.each([
    [httpError(402, '本月 AI 生图额度已用完'), 'warning', '本月 AI 生图额度已用完'],
    [httpError(500), 'error', '服务返回错误（500）'],
    [new TypeError('Failed to fetch'), 'error', '生成失败'],
    [new Error(''), 'error', '生成失败'],
  ])('a failed request (%#) keeps the form and clears the mark', async (failure, kind, text) => {
    const t = setup(async () => Promise.reject(failure))
    t.dialog.open(record())
    t.state.hint = '持剑'
    await t.dialog.generate()
    expect(t.state).toMatchObject({ error: text, generating: false, hint: '持剑', candidates: [] })
    expect(t.toast.shown).toEqual([{ kind, text }])
  })

  it('ignores a second request while one runs; closing gives it up and has the record read again', async () => {
    let answer!: (r: SettingImageResult) => void
    const t = setup(() => new Promise((r) => (answer = r)))
    t.dialog.open(record())
    t.state.count = 2
    const first = t.dialog.generate()
    expect(t.state.pending).toBe(2)
    void t.dialog.generate()
    expect(t.requests).toHaveLength(1)
    expect(t.dialog.close()).toBe(true)
    expect(t.signals[0]!.aborted).toBe(true)
    expect(t.onAbandoned).toHaveBeenCalledWith(1)
    // Made anyway: the late answer changes nothing in the closed dialog and says nothing.
    answer(ok(['n1']))
    await first
    expect([t.state.record, t.state.history, t.toast.shown]).toEqual([null, [], []])
    expect(t.onMeta).not.toHaveBeenCalled()
  })

  it('an idle close reads nothing again; an upload refuses to close', async () => {
    const t = setup(async () => ok(['n1']))
    t.dialog.open(record())
    expect(t.dialog.close()).toBe(true)
    expect(t.onAbandoned).not.toHaveBeenCalled()
    t.dialog.open(record())
    t.state.uploading = true
    expect(t.dialog.close()).toBe(false)
  })

  it('an answer after the page was left shows, tells and toasts nothing', async () => {
    let answer!: (r: SettingImageResult) => void
    const t = setup(() => new Promise((r) => (answer = r)))
    t.dialog.open(record())
    const running = t.dialog.generate()
    t.dialog.dispose()
    answer(ok(['n1'], { audit_blocked: 1 }))
    await running
    expect(t.state.candidates).toEqual([])
    expect(t.onMeta).not.toHaveBeenCalled()
    expect(t.toast.shown).toEqual([])
  })

  it('makes an image the main one and names saved files by the record and style', async () => {
    const t = setup(async () => ok([]))
    const saved: string[] = []
    t.dialog.open(record({ type: 'item', name: '剑/刀:一' }))
    await t.dialog.makeFace('g1')
    expect(t.state.face).toBe('g1')
    expect(t.onFace).toHaveBeenCalledWith(1, 'g1')
    const d = createImageDialog(t.state, { toast: t.toast, quota: t.quota, onFace: vi.fn(), onMeta: vi.fn(), now: () => 1_700_000_000_000, save: async (_u, name) => (saved.push(name), { kind: 'downloaded' }) })
    await d.saveImage('https://x.example/a.JPEG', 'ink')
    await d.saveImage('https://x.example/b.png')
    expect(saved).toEqual(['剑_刀_一-ink-1700000000.jpg', '剑_刀_一-game_asset-1700000000.png'])
    expect(t.toast.shown.map((s) => s.text)).toEqual(['已设为主图', '已开始下载', '已开始下载'])
  })

  it('uploads references and shows the answer’s list, telling the page', async () => {
    const t = setup(async () => ok([]))
    t.dialog.open(record())
    await t.dialog.addReference(new Blob(['x']))
    expect(t.state.references).toEqual(['r1', 'r2'])
    await t.dialog.removeReference(0)
    expect(t.state.references).toEqual([])
    expect(t.onMeta.mock.calls.map((c) => c[1])).toEqual([{ reference_images: ['r1', 'r2'] }, { reference_images: [] }])
    expect(t.toast.shown.map((s) => s.text)).toEqual(['参考图已上传'])
  })
})
