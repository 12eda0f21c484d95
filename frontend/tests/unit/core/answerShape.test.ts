import { describe, expect, it } from 'vitest'
import { checkedData, hasFields } from '@/api/types'
import { EnvelopeCodeError, failureText, MalformedAnswerError } from '@/errors'

const isDoc = (d: unknown) => hasFields(d, { name: 'string?', content: 'string' })

describe('checkedData', () => {
  it('returns data of the expected shape', () => {
    expect(checkedData({ code: 200, message: 'ok', data: { content: '<p>x</p>' } }, isDoc)).toEqual({ content: '<p>x</p>' })
    expect(checkedData({ data: { name: null, content: '' } }, isDoc)).toEqual({ name: null, content: '' })
  })

  it.each([
    ['an empty body', ''],
    ['null', null],
    ['an array', [{ content: 'x' }]],
    ['no data', { code: 200, message: 'ok' }],
    ['data of the wrong type', { code: 200, data: 'x' }],
    ['a field of the wrong type', { code: 200, data: { content: 3 } }],
    ['an optional field of the wrong type', { code: 200, data: { name: {}, content: '' } }],
    ['a string code', { code: '200', data: { content: 'x' } }],
  ])('refuses %s as malformed, with our own text', (_n, body) => {
    let caught: unknown
    try {
      checkedData(body, isDoc)
    } catch (e) {
      caught = e
    }
    expect(caught).toBeInstanceOf(MalformedAnswerError)
    expect(failureText('加载', caught)).toBe('加载失败：服务返回了无法识别的数据')
  })

  it('turns a failing envelope code into an error carrying the code and the message', () => {
    const read = (body: unknown) => {
      try {
        checkedData(body, isDoc)
      } catch (e) {
        return [e instanceof EnvelopeCodeError && e.code, failureText('加载', e)]
      }
      return null
    }
    expect(read({ code: 404, message: '不存在', data: null })).toEqual([404, '加载失败：不存在'])
    expect(read({ code: 500, message: '', data: { content: 'x' } })).toEqual([500, '加载失败：服务返回错误（500）'])
  })

  it('tells integers from other numbers', () => {
    expect(hasFields({ n: 3 }, { n: 'integer' })).toBe(true)
    expect([1.5, Number.NaN, 2 ** 53, '3'].map((n) => hasFields({ n }, { n: 'integer' }))).toEqual([false, false, false, false])
    expect(hasFields({ n: Number.POSITIVE_INFINITY }, { n: 'number' })).toBe(false)
  })
})
