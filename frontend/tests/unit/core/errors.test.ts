import { AxiosError, type AxiosResponse } from 'axios'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { answerLost, AuthorError, EnvelopeCodeError, errorText, MalformedAnswerError, streamFailure, type StreamFailureKind } from '@/errors'
import { LOCAL_ERROR_TEXT } from '@/http'
import { BRIDGE_NAME, invoke, ShellUnavailableError } from '@/shell'
import { InstallBusyError } from '@/update'

const answered = (status: number, data: unknown) =>
  new AxiosError(`HTTP ${status}`, 'ERR_BAD_RESPONSE', undefined, {}, { status, data } as AxiosResponse)

afterEach(() => {
  vi.restoreAllMocks()
  delete (window as unknown as Record<string, unknown>)[BRIDGE_NAME]
})

describe('errorText', () => {
  it.each<[string, unknown, string]>([
    ['a failed answer with its message', answered(422, { code: 422, message: '作品名已存在' }), '作品名已存在'],
    ['a failed answer without one', answered(502, { code: 502, data: null }), '服务返回错误（502）'],
    ['a failed answer with a blank one', answered(500, { message: '  ' }), '服务返回错误（500）'],
    ['an envelope code with its message', new EnvelopeCodeError(402, '额度不足'), '额度不足'],
    ['an envelope code without one', new EnvelopeCodeError(500, undefined), '服务返回错误（500）'],
    ['a malformed answer', new MalformedAnswerError(), LOCAL_ERROR_TEXT.malformed],
    ['our own sentence', new AuthorError('大纲不存在'), '大纲不存在'],
    ['a subclass of ours', new InstallBusyError(), '已有更新正在下载安装，请稍候'],
    ['outside the desktop app', new ShellUnavailableError(), LOCAL_ERROR_TEXT.outsideDesktop],
  ])('%s', (_n, error, text) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    expect(errorText(error)).toBe(text)
    expect(logged).not.toHaveBeenCalled()
  })

  it.each<[string, unknown]>([
    ['an engine message', new TypeError("Cannot read properties of null (reading 'id')")],
    ['a destructuring failure', new TypeError("Cannot destructure property 'polished' of 'undefined' as it is undefined.")],
    ['a fetch failure thrown past its stream', new TypeError('Failed to fetch')],
    ['an English error', new Error('network error')],
    ['a thrown string', 'desktop shell not available'],
    ['nothing at all', undefined],
  ])('%s shows the unknown-failure text and goes to the console', (_n, error) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    expect(errorText(error)).toBe(LOCAL_ERROR_TEXT.unknown)
    expect(logged).toHaveBeenCalledWith(expect.any(String), error)
  })
})

describe('answerLost', () => {
  const unanswered = (code: string) => new AxiosError(code, code, undefined, {})
  const okButGarbled = new AxiosError(LOCAL_ERROR_TEXT.malformed, 'ERR_BAD_RESPONSE', undefined, {}, {
    status: 200,
    data: '<html>',
  } as AxiosResponse)
  it.each<[string, unknown, boolean]>([
    ['a time-out', unanswered('ECONNABORTED'), true],
    ['a clarified time-out', unanswered('ETIMEDOUT'), true],
    ['a lost connection', unanswered('ERR_NETWORK'), true],
    ['a 500', answered(500, { code: 500, message: '内部错误' }), true],
    ['a 502 from a proxy', answered(502, '<html>bad gateway</html>'), true],
    ['a 503', answered(503, null), true],
    ['a 504', answered(504, null), true],
    ['a 2xx body that is no envelope', okButGarbled, true],
    ['a 2xx envelope of the wrong shape', new MalformedAnswerError(), true],
    ['an envelope code of 500', new EnvelopeCodeError(500, undefined), true],
    ['a stop by the caller', unanswered('ERR_CANCELED'), false],
    ['a refusal with its reason', answered(422, { code: 422, message: '作品名已存在' }), false],
    ['a 404', answered(404, null), false],
    ['a 401', answered(401, null), false],
    ['an envelope refusal', new EnvelopeCodeError(402, '额度不足'), false],
    ['our own sentence', new AuthorError('大纲不存在'), false],
    ['an engine error', new TypeError('x is undefined'), false],
    ['nothing at all', undefined, false],
  ])('%s → %s', (_n, error, lost) => {
    expect(answerLost(error)).toBe(lost)
  })
})

describe('stream failures', () => {
  it.each<[string, StreamFailureKind, { status?: number; message?: string | null }, string]>([
    ['a status without a message', 'status', { status: 500 }, '服务返回错误（500）'],
    ['a status with the service’s message', 'status', { status: 402, message: '额度已用完' }, '额度已用完'],
    ['a broken connection', 'network', {}, LOCAL_ERROR_TEXT.network],
    ['a silent stream', 'idle', {}, LOCAL_ERROR_TEXT.streamIdle],
    ['an answer without a body', 'malformed', {}, LOCAL_ERROR_TEXT.malformed],
    ['a stop', 'cancelled', {}, LOCAL_ERROR_TEXT.cancelled],
    ['an error event with its message', 'service', { message: '模型超时' }, '模型超时'],
    ['an error event without one', 'service', { message: null }, ''],
  ])('%s', (_n, kind, detail, text) => {
    const failure = streamFailure(kind, detail)
    expect(failure).toMatchObject({ ok: false, kind, error: text })
    if (kind === 'status') expect(failure.status).toBe(detail.status)
  })
})

describe('shell refusals', () => {
  const shellRefusing = (text: string) =>
    Object.defineProperty(window, BRIDGE_NAME, {
      value: { label: 'main', invoke: () => Promise.reject(text) },
      configurable: true,
    })

  it.each([
    ['a sentence the shell wrote for the author', '悬浮小窗不可用，请重启应用', '悬浮小窗不可用，请重启应用', false],
    ['a technical text', 'command plugin:x|y not found', LOCAL_ERROR_TEXT.unknown, true],
  ])('%s', async (_n, refusal, text, logged) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    shellRefusing(refusal)
    const error = await invoke('spawn_overlay').catch((e: unknown) => e)
    expect(errorText(error)).toBe(text)
    expect(log.mock.calls.length > 0).toBe(logged)
  })
})
