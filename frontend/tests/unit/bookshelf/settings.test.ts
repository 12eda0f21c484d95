import { AxiosError, type AxiosResponse } from 'axios'
import { describe, expect, it } from 'vitest'
import type { Book } from '@/api/books'
import { coverFailure, createBookSettings, detailFields, formFromBook, type SettingsDeps } from '@/bookshelf/settings'
import { EnvelopeCodeError } from '@/errors'
import { createRecordingToast } from '@/services/toast'

const httpError = (status: number, message?: string) =>
  new AxiosError(`HTTP ${status}`, 'ERR_BAD_RESPONSE', undefined, {}, { status, data: message ? { code: status, message } : {} } as AxiosResponse)

describe('settings form', () => {
  it.each([
    ['absent values take the defaults', { id: 1, name: '书' }, { name: '书', one_liner: '', intro: '', type: 1, category_id: 0, target_words: 0, serial_status: 0, cover_image: '' }],
    [
      'a state sent as text is read as its number',
      { id: 1, name: '书', one_liner: '一句', intro: '简', type: 2, category_id: 16, target_words: 300_000, serial_status: '2', cover_image: 'c.png' },
      { name: '书', one_liner: '一句', intro: '简', type: 2, category_id: 16, target_words: 300_000, serial_status: 2, cover_image: 'c.png' },
    ],
  ])('%s', (_case, book, form) => {
    expect(formFromBook(book as unknown as Book)).toEqual(form)
  })

  it('sends all seven details of an unchanged form, the name trimmed', () => {
    const form = formFromBook({ id: 1, name: ' 书 ', serial_status: '2' } as unknown as Book)
    expect(detailFields(form)).toEqual({ name: '书', one_liner: '', intro: '', type: 1, category_id: 0, target_words: 0, serial_status: 2 })
  })
})

describe('AI cover failures', () => {
  it.each([
    ['402 is a warning in the service words', httpError(402, '今日 AI 封面次数已用完'), { kind: 'warning', text: '今日 AI 封面次数已用完' }],
    ['402 without a message still warns', httpError(402), { kind: 'warning', text: '服务返回错误（402）' }],
    ['500 carries the prefix', httpError(500, '出图服务忙'), { kind: 'error', text: '生成失败：出图服务忙' }],
    ['an envelope code 402 is not an HTTP 402', new EnvelopeCodeError(402, '额度不足'), { kind: 'error', text: '生成失败：额度不足' }],
    ['no answer at all', new AxiosError('timeout', 'ECONNABORTED'), { kind: 'error', text: expect.stringMatching(/^生成失败：/) }],
  ])('%s', (_case, error, shown) => {
    expect(coverFailure(error)).toEqual(shown)
  })
})

function setup(over: Partial<SettingsDeps> = {}) {
  const toast = createRecordingToast()
  const events: string[] = []
  const sent: unknown[] = []
  const deps: SettingsDeps = {
    updateBook: async (id, fields) => (sent.push(['update', id, fields]), { id, name: `${(fields as { name?: string }).name ?? ''}` } as Book),
    uploadBookCover: async () => ({ cover_image: 'up.png' }),
    generateBookCover: async (id, options) => (sent.push(['generate', id, options]), { image_url: `${options.style}.svg` }),
    deleteBook: async (id) => void sent.push(['delete', id]),
    toast,
    dialog: { confirm: async () => false, alert: async () => undefined, choose: async () => null, rich: async () => "dismissed" as const },
    updated: (change) => events.push(`updated:${JSON.stringify(change)}`),
    deleted: (id) => events.push(`deleted:${id}`),
    close: () => events.push('close'),
    ...over,
  }
  const settings = createBookSettings(deps)
  settings.open({ id: 7, name: '雾港灯塔' } as Book)
  return { settings, toast, events, sent }
}

describe('settings controller', () => {
  it('requests the chosen style for "再来一张" and applies the preview', async () => {
    const { settings, sent, events, toast } = setup()
    await settings.generate()
    settings.state.style = 'ink'
    await settings.generate()
    expect(sent).toEqual([
      ['generate', 7, { style: 'realistic', apply: false }],
      ['generate', 7, { style: 'ink', apply: false }],
    ])
    await settings.applyPreview()
    expect(sent.at(-1)).toEqual(['update', 7, { cover_image: 'ink.svg' }])
    expect([settings.state.form.cover_image, settings.state.preview]).toEqual(['ink.svg', ''])
    expect(events).toEqual(['updated:{"id":7,"cover_image":"ink.svg"}'])
    expect(toast.shown).toEqual([{ kind: 'success', text: '封面已应用' }])
  })

  it('lets an AI cover answer after the dialog went away touch nothing', async () => {
    for (const outcome of ['answer', 'refusal'] as const) {
      let settle!: () => void
      const { settings, toast, events } = setup({
        generateBookCover: () =>
          new Promise((resolve, reject) => (settle = () => (outcome === 'answer' ? resolve({ image_url: 'late.svg' }) : reject(httpError(402, '用完了'))))),
      })
      const running = settings.generate()
      expect(settings.busy()).toBe(true)
      settings.gone()
      settings.open({ id: 8, name: '另一本' } as Book)
      settle()
      await running
      expect([settings.state.preview, settings.state.generating, toast.shown, events]).toEqual(['', false, [], []])
    }
  })

  it('keeps the dialog and the edits when saving fails, and closes after a save', async () => {
    const failing = setup({ updateBook: () => Promise.reject(httpError(422, '作品名重复')) })
    failing.settings.state.form.name = '新名字'
    await failing.settings.save()
    expect(failing.toast.shown).toEqual([{ kind: 'error', text: '保存失败：作品名重复' }])
    expect([failing.events, failing.settings.state.form.name, failing.settings.state.saving]).toEqual([[], '新名字', false])

    const { settings, events } = setup()
    settings.state.form.name = ' 新名字 '
    await settings.save()
    expect(events).toEqual(['updated:{"id":7,"name":"新名字"}', 'close'])
  })

  it('asks before deleting, and a cancelled question changes nothing', async () => {
    const cancelled = setup()
    await cancelled.settings.remove()
    expect([cancelled.sent, cancelled.events]).toEqual([[], []])

    const asked: string[] = []
    const { settings, sent, events, toast } = setup({
      dialog: { confirm: async (o) => (asked.push(`${o.title}|${o.content}|${o.positiveText}`), true), alert: async () => undefined, choose: async () => null, rich: async () => "dismissed" as const },
    })
    await settings.remove()
    expect(asked).toEqual(['确认移到回收站？|《雾港灯塔》会被隐藏，30 天内可在「回收站」还原。|确认删除'])
    expect(sent).toEqual([['delete', 7]])
    expect(events).toEqual(['deleted:7', 'close'])
    expect(toast.shown).toEqual([{ kind: 'success', text: '已移到回收站' }])
  })
})
