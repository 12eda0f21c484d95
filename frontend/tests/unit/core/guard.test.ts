import { describe, expect, it } from 'vitest'
import { guardRedirect } from '@/router/guard'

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
