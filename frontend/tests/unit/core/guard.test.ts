import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h } from 'vue'
import type { RouteRecordRaw } from 'vue-router'
import { guardRedirect } from '@/router/guard'
import { createAppRouter } from '@/router'
import { routes } from '@/router/routes'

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
