import { applyProfileChanges, checkProfileChanges, profiles, profileStats, profileUserView } from '../areas/profile.js'
import { activityOf, MAX_ACTIVITY_DAYS } from '../areas/writing.js'
import { parseMultipart } from '../multipart.js'
import { fail, intParam, ok, type Router } from '../router.js'

const BASE = '/api/mobile/me'
const MAX_AVATAR_BYTES = 4 * 1024 * 1024
const AVATAR_TYPES: Record<string, string> = { 'image/png': '.png', 'image/jpeg': '.jpg', 'image/webp': '.webp', 'image/gif': '.gif' }

/** The signed-in author's own profile, avatar and writing activity. */
export function registerMe(api: Router): void {
  api.get(`${BASE}/profile`, ({ state, userId }) => ok({ user: profileUserView(state, userId!), stats: profileStats(state, userId!) }))

  api.patch(`${BASE}/profile`, ({ state, userId, body }) => {
    if (!body || typeof body !== 'object' || Array.isArray(body)) return fail(422, '请求内容不正确')
    const checked = checkProfileChanges(state, userId!, body)
    if ('error' in checked) return fail(422, checked.error)
    applyProfileChanges(state, userId!, checked.value)
    return ok({ user: profileUserView(state, userId!) }, '已保存')
  })

  api.post(`${BASE}/avatar`, async (ctx) => {
    const form = await parseMultipart(ctx)
    if (!form) return fail(400, '请以 multipart/form-data 上传头像')
    const image = form.files.find((f) => f.field === 'avatar')
    if (!image || !image.data.length) return fail(422, '请选择头像图片')
    const ext = AVATAR_TYPES[image.mimeType]
    if (!ext) return fail(422, '头像只支持 PNG、JPG、WebP 或 GIF 图片')
    if (image.data.length > MAX_AVATAR_BYTES) return fail(422, '头像图片不能超过 4 MB')
    const { state, userId } = ctx
    const file = `a${state.nextId('avatar', 0)}${ext}`
    profiles(state).avatars.set(file, { type: image.mimeType, data: image.data })
    const address = `${ctx.origin}${BASE}/avatars/${file}`
    state.user(userId!)!.avatar = address
    return ok({ avatar: address }, '头像已更新')
  })

  // Image elements load avatars without the bearer token.
  api.get(
    `${BASE}/avatars/:file`,
    ({ state, params }) => {
      const avatar = profiles(state).avatars.get(params.file ?? '')
      if (!avatar) return fail(404, '图片不存在')
      return { status: 200, raw: avatar.data, headers: { 'Content-Type': avatar.type, 'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'no-store' } }
    },
    { public: true },
  )

  api.get(`${BASE}/writing-activity`, ({ state, userId, query }) => {
    const raw = query.get('days')
    const days = raw === null ? 365 : intParam(raw)
    if (days === null || days < 1 || days > MAX_ACTIVITY_DAYS) return fail(422, `days 须为 1-${MAX_ACTIVITY_DAYS} 之间的整数`)
    return ok(activityOf(state, userId!, days))
  })
}
