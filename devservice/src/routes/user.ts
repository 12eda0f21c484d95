import { fail, type Router } from '../router.js'

/** The current user; answered outside the envelope, as the service does. */
export function registerUser(api: Router): void {
  api.get('/api/v1/user', ({ state, userId }) => {
    const user = userId === null ? null : state.publicUser(userId)
    if (!user) return fail(401, '未登录或登录已过期')
    return { status: 200, body: user }
  })
}
