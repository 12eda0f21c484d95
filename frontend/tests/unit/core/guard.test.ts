import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import type { RouteRecordRaw } from 'vue-router'
import { guardRedirect } from '@/router/guard'
import { createAppRouter } from '@/router'
import { routes } from '@/router/routes'
import { routeId, routeParamsValid } from '@/router/params'
import { pathId, pathSegment } from '@/api/types'
import { AuthorError } from '@/errors'

const author = { is_admin: false }
const admin = { is_admin: true }

describe('router guard', () => {
  it.each([
    // target, token, user, expected redirect
    ['workspace', null, null, 'login'],
    ['editor', null, author, 'login'],
    ['overlay', null, null, 'login'],
    ['login', null, null, null],
    ['login', 'tok', author, 'workspace'],
    ['login', 'tok', null, 'workspace'],
    ['workspace', 'tok', null, null],
    ['overlay', 'tok', author, null],
    ['feedbackAdmin', 'tok', author, 'workspace'],
    ['feedbackAdmin', 'tok', null, 'workspace'],
    ['feedbackAdmin', 'tok', { is_admin: 'true' }, 'workspace'],
    ['feedbackAdmin', 'tok', admin, null],
    ['feedbackAdmin', null, admin, 'login'],
    [undefined, null, null, 'login'],
  ] as const)('%s with token %s and user %j -> %s', (to, token, user, expected) => {
    expect(guardRedirect({ to, token, user })).toBe(expected)
  })
})

/** The real table with a light page in place of each lazily loaded one. */
function withStandInPages(table: RouteRecordRaw[]): RouteRecordRaw[] {
  const page = defineComponent(() => () => h('div'))
  return table.map((r) => ({ ...r, ...('component' in r ? { component: page } : {}), ...(r.children ? { children: withStandInPages(r.children) } : {}) }) as RouteRecordRaw)
}

describe('router', () => {
  afterEach(() => localStorage.clear())

  it.each([
    ['a signed-in visitor', 'workspace', 'tok'],
    ['a visitor without a session', 'login', null],
  ])('sends %s on an unknown path to %s, never to an empty window', async (_n, expected, token) => {
    if (token) localStorage.setItem('quillora_token', token)
    const router = createAppRouter(withStandInPages(routes))
    await router.push('/no/such/page')
    expect(router.currentRoute.value.name).toBe(expected)
    expect(router.currentRoute.value.matched.length).toBeGreaterThan(0)
  })
})

describe('route values', () => {
  afterEach(() => localStorage.clear())

  it.each<[string, number | null]>([
    ['12', 12],
    ['1', 1],
    ['1e3', null],
    ['0x10', null],
    ['-1', null],
    ['0', null],
    ['012', null],
    ['1.0', null],
    [' 7', null],
    ['..', null],
    ['<img src=x onerror=alert(1)>', null],
    ['99999999999999999999', null],
  ])('the id %j reads as %s', (raw, id) => {
    expect(routeId(raw)).toBe(id)
  })

  it.each<[string, string, boolean]>([
    ['#/room/7', 'roomDetail', true],
    ['#/room/1e3', 'roomDetail', false],
    ['#/room/..', 'roomDetail', false],
    ['#/custom-notebook/abc', 'customNotebook', false],
    ['#/outline/0x10', 'outlineDetail', false],
    ['#/editor/3', 'editor', true],
    ['#/editor/3/-1', 'editor', false],
    ['#/notebook', 'notebook', true],
    ['#/practice/types/freedom', 'practiceType', true],
    ['#/practice/types/..', 'practiceType', false],
    ['#/practice/types/%2E%2E', 'practiceType', false],
    ['#/practice/topics/%3Cb%3E', 'practiceTopic', false],
    ['#/overlay/1e3', 'overlay', false],
    ['#/overlay/0', 'overlay', true],
    ['#/overlay/00', 'overlay', false],
    ['#/overlay/7', 'overlay', true],
  ])('%s opens %s: %s', async (hash, name, valid) => {
    localStorage.setItem('quillora_token', 'tok')
    const router = createAppRouter(withStandInPages(routes))
    await router.push(hash.slice(1))
    const route = router.currentRoute.value
    expect(route.name).toBe(name)
    expect(routeParamsValid(route.name, route.params)).toBe(valid)
  })

  it('goes to an address set while its first navigation is still loading the page', async () => {
    localStorage.setItem('quillora_token', 'tok')
    window.location.hash = '#/overlay/0'
    let release = () => {}
    const held = new Promise<void>((resolve) => (release = resolve))
    const page = defineComponent(() => () => h('div'))
    const table = withStandInPages(routes).map((r) =>
      r.name === 'overlay' ? { ...r, component: () => held.then(() => page) } : r,
    ) as RouteRecordRaw[]
    const router = createAppRouter(table)
    const first = router.push(window.location.hash.slice(1))
    window.location.hash = '#/overlay/5'
    await new Promise((resolve) => window.addEventListener('hashchange', resolve, { once: true }))
    release()
    await first
    await router.isReady()
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/overlay/5'), { timeout: 30_000 })
    expect(window.location.hash).toBe('#/overlay/5')
  })

  it('never builds a dot segment into a service path', () => {
    expect(pathId('freedom')).toBe('freedom')
    expect(pathId('a/b')).toBe('a%2Fb')
    for (const bad of ['..', '.', '']) expect(() => pathSegment(bad)).toThrow(AuthorError)
  })
})
