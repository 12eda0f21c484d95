import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import { NMessageProvider } from 'naive-ui'
import LegalDocModal from '@/components/LegalDocModal.vue'
import type { ConventionKind } from '@/api/conventions'
import { fakeService } from '../books/fakeAdapter'

let svc: ReturnType<typeof fakeService> | null = null
afterEach(() => {
  svc?.restore()
  svc = null
  document.body.innerHTML = ''
})

function deferred<T>() {
  let resolve!: (v: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}

function host() {
  const kind = ref<ConventionKind | null>(null)
  const Host = defineComponent(() => () =>
    h(NMessageProvider, null, { default: () => h(LegalDocModal, { kind: kind.value, 'onUpdate:kind': (v: ConventionKind | null) => (kind.value = v) }) }),
  )
  const wrapper = mount(Host, { attachTo: document.body })
  return { kind, wrapper }
}

const title = () => document.querySelector('.n-card-header__main')?.textContent?.trim()
const body = () => document.querySelector('.legal-state')?.textContent?.trim()

describe('LegalDocModal', () => {
  it('titles the modal while loading, then shows the document under its own name, sanitised', async () => {
    const answer = deferred<{ body: unknown }>()
    svc = fakeService(() => answer.promise)
    const { kind } = host()
    kind.value = 'privacy'
    await flushPromises()
    expect(svc.sent[0]!.url).toBe('/api/mobile/conventions/3')
    expect([title(), body()]).toEqual(['隐私政策', '加载中…'])
    answer.resolve({ body: { code: 200, message: 'ok', data: { name: 'Quillora 隐私政策', content: '<h1 onclick="x()">一</h1><script>bad()</script><p>正文</p>' } } })
    await flushPromises()
    expect(title()).toBe('Quillora 隐私政策')
    const doc = document.querySelector('.legal-doc')!
    expect(doc.innerHTML).toBe('<h1>一</h1><p>正文</p>')
  })

  it('drops a late answer for a document that is no longer asked for', async () => {
    const slow = deferred<{ body: unknown }>()
    svc = fakeService((req) =>
      req.url.endsWith('/3') ? slow.promise : { body: { code: 200, message: 'ok', data: { name: '用户协议', content: '<p>协议正文</p>' } } },
    )
    const { kind } = host()
    kind.value = 'privacy'
    await nextTick()
    kind.value = 'terms'
    await flushPromises()
    slow.resolve({ body: { code: 200, message: 'ok', data: { name: '隐私政策', content: '<p>隐私正文</p>' } } })
    await flushPromises()
    expect([title(), document.querySelector('.legal-doc')?.textContent]).toEqual(['用户协议', '协议正文'])
  })

  it.each([
    ['the service message', { status: 503, body: { message: '维护中' } }, '加载失败：维护中'],
    ['a success without data', { body: { code: 200, message: 'ok' } }, '加载失败：服务返回了无法识别的数据'],
    ['an empty body', { body: '' }, '加载失败：服务返回了无法识别的数据'],
    ['a null body', { body: null }, '加载失败：服务返回了无法识别的数据'],
    ['an array', { body: [{ name: 'x', content: '' }] }, '加载失败：服务返回了无法识别的数据'],
    ['data that is text', { body: { code: 200, data: '<p>x</p>' } }, '加载失败：服务返回了无法识别的数据'],
    ['content that is no text', { body: { code: 200, data: { name: 'x', content: { html: '' } } } }, '加载失败：服务返回了无法识别的数据'],
    ['a name that is no text', { body: { code: 200, data: { name: { zh: 'x' }, content: '' } } }, '加载失败：服务返回了无法识别的数据'],
    ['a code that is text', { body: { code: '200', data: { name: 'x', content: '' } } }, '加载失败：服务返回了无法识别的数据'],
    ['a failing envelope code', { body: { code: 500, message: '文档不存在', data: null } }, '加载失败：文档不存在'],
  ])('shows "加载失败：" with %s', async (_n, answer, text) => {
    svc = fakeService(() => answer)
    const { kind } = host()
    kind.value = 'terms'
    await flushPromises()
    expect(document.querySelector('.legal-error')?.textContent?.trim()).toBe(text)
    expect(title()).toBe('用户协议')
  })
})
