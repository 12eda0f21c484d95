import { describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter, type RouteRecordRaw } from 'vue-router'
import { routes } from '@/router/routes'
import { followNotificationLink, parseNotificationLink } from '@/links/notificationLink'
import { normalizeAddress, openExternally, rewriteDevAddress, webAddress } from '@/links/externalOpen'
import { createRecordingToast } from '@/services/toast'

const Stub = { render: () => null }
function stubbed(list: RouteRecordRaw[]): RouteRecordRaw[] {
  return list.map((r) => {
    const copy = { ...r } as RouteRecordRaw & { component?: unknown; children?: RouteRecordRaw[] }
    if ('component' in copy && copy.component) copy.component = Stub
    if (copy.children) copy.children = stubbed(copy.children)
    return copy as RouteRecordRaw
  })
}

async function testRouter() {
  const router = createRouter({ history: createMemoryHistory(), routes: stubbed(routes) })
  await router.push('/workspace')
  return router
}

describe('notification links', () => {
  it.each([
    ['friends', { name: 'friends', id: '', query: {} }],
    ['roomDetail:12', { name: 'roomDetail', id: '12', query: {} }],
    ['notebook?tab=custom', { name: 'notebook', id: '', query: { tab: 'custom' } }],
    ['announcements?x=1&y', { name: 'announcements', id: '', query: { x: '1', y: '' } }],
    ['a?b?c', { name: 'a', id: '', query: { b: '' } }],
    ['r:1:2', { name: 'r', id: '1', query: {} }],
    ['x?=v&k=1', { name: 'x', id: '', query: { k: '1' } }],
    ['x?k=1&k=2', { name: 'x', id: '', query: { k: '2' } }],
    ['x?k=a=b=c', { name: 'x', id: '', query: { k: 'a' } }],
    ['x?q=%E4&%41=1', { name: 'x', id: '', query: { q: '%E4', '%41': '1' } }],
  ])('parses %s', (link, parts) => {
    expect(parseNotificationLink(link)).toEqual(parts)
  })

  it('navigates by name with the id and the query as text', async () => {
    const router = await testRouter()
    expect(await followNotificationLink(router, 'roomDetail:5')).toBe(true)
    expect(router.currentRoute.value).toMatchObject({ name: 'roomDetail', params: { id: '5' } })
    expect(await followNotificationLink(router, 'friends:9')).toBe(true)
    expect(router.currentRoute.value).toMatchObject({ name: 'friends', params: {} })
    expect(await followNotificationLink(router, 'announcements?x=1&y&q=%E4')).toBe(true)
    expect(router.currentRoute.value).toMatchObject({ name: 'announcements', query: { x: '1', y: '', q: '%E4' } })
    // Already there counts as followed.
    expect(await followNotificationLink(router, 'announcements?x=1&y&q=%E4')).toBe(true)
  })

  it.each(['overlay:7', 'login', 'noSuchPage', '', 'editor', 'https://quillora.example/x'])(
    'refuses %s and stays on the page',
    async (link) => {
      const router = await testRouter()
      expect(await followNotificationLink(router, link)).toBe(false)
      expect(router.currentRoute.value.name).toBe('workspace')
    },
  )
})

describe('external addresses', () => {
  it.each<[string, string | null]>([
    ['  quillora.example/a  ', 'https://quillora.example/a'],
    ['HTTP://Quillora.example/a', 'HTTP://Quillora.example/a'],
    ['https://x.example', 'https://x.example'],
    ['127.0.0.1:8003/p', 'https://127.0.0.1:8003/p'],
    ['mailto:someone@example.com', null],
    ['quillora-evil://steal?x=1', null],
    ['javascript:alert(1)', null],
    ['JavaScript:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['vbscript:msgbox(1)', null],
    ['file:///etc/passwd', null],
    ['https://javascript:alert(1)', null],
    ['https://', null],
    ['   ', null],
  ])('normalises %j to %j', (raw, expected) => {
    expect(normalizeAddress(raw)).toBe(expected)
  })

  it('opens nor copies an address that is no web address, and says so', async () => {
    const toast = createRecordingToast()
    const touched: string[] = []
    const deps = { toast, open: async (u: string) => void touched.push(u), copy: async (t: string) => void touched.push(t) }
    for (const raw of ['mailto:someone@example.com', 'quillora-evil://x', 'javascript:alert(1)', 'data:text/html,x', 'vbscript:x', 'https://javascript:alert(1)']) {
      expect(await openExternally(raw, deps)).toBe(false)
    }
    expect(touched).toEqual([])
    expect(toast.shown).toEqual(Array(6).fill({ kind: 'warning', text: '链接无法打开' }))
  })

  it.each([
    ['http://127.0.0.1:8003/events/7?a=1#top', 'https://site.example/events/7?a=1#top'],
    ['https://127.0.0.1', 'https://site.example'],
    ['http://QUILLORA.TEST/topics/12', 'https://site.example/topics/12'],
    ['http://quillora.test:9000?x', 'https://site.example?x'],
    ['http://127.0.0.1.evil.example/', 'http://127.0.0.1.evil.example/'],
    ['http://quillora.test.evil.example/', 'http://quillora.test.evil.example/'],
    ['http://quilloraXtest/', 'http://quilloraXtest/'],
    ['https://evil.example/?u=http://127.0.0.1/', 'https://evil.example/?u=http://127.0.0.1/'],
  ])('rewrites %s', (address, expected) => {
    expect(rewriteDevAddress(address, 'quillora.test', 'https://site.example/')).toBe(expected)
  })

  it.each([
    ['https://a.example/x', 'https://a.example/x'],
    [' http://a.example ', 'http://a.example'],
    ["javascript:alert('x')", null],
    ['data:text/html,x', null],
    ['quillora.example/x', null],
    ['', null],
    [null, null],
  ])('takes %j as a web address: %j', (raw, expected) => {
    expect(webAddress(raw)).toBe(expected)
  })

  it('opens the rewritten address, else copies it, else names it', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const opened: string[] = []
    const toast = createRecordingToast()
    await openExternally(' 127.0.0.1:8003/p ', { toast, open: async (u) => void opened.push(u), copy: async () => undefined })
    expect(opened).toEqual(['https://quillora.example/p'])
    expect(toast.shown).toEqual([])

    const copied: string[] = []
    await openExternally('https://a.example/x', { toast, open: () => Promise.reject(new Error('no shell')), copy: async (t) => void copied.push(t) })
    expect(copied).toEqual(['https://a.example/x'])
    expect(console.warn).toHaveBeenCalledWith('[opener] failed', expect.any(Error))

    await openExternally('https://a.example/y', { toast, open: () => Promise.reject(new Error('x')), copy: () => Promise.reject(new Error('y')) })
    expect(toast.shown).toEqual([
      { kind: 'info', text: '已复制链接，可粘贴到浏览器打开' },
      { kind: 'warning', text: '无法打开链接，请手动访问：https://a.example/y' },
    ])

  })
})
