import { bookOf } from '../areas/library.js'
import { setTimeout as sleep } from 'node:timers/promises'
import { fakeNumber, fakePick } from '../areas/fakeAi.js'
import { listTrash, purgeFromTrash, restoreFromTrash } from '../areas/trash.js'
import {
  countsOf,
  createSettingRecord,
  imageUsageKey,
  isSettingType,
  MAX_REFERENCE_IMAGES,
  mentionsOf,
  ownSetting,
  readSettingFields,
  settingsOfBook,
  settingsStore,
  settingView,
  touchSetting,
  trashedSetting,
  trashSetting,
  type SettingRecord,
} from '../areas/worldSettings.js'
import { entitiesOf } from './notes.js'
import { outlineRefsOf } from '../areas/outlineImport.js'
import { readImagePart } from './uploads.js'
import { fail, intParam, isWholeNumber, ok, type Router } from '../router.js'
import type { State } from '../state.js'
import { generatedImagePng, imageExtension } from './worldbuildImages.js'
import { setChatLimit, setChatUsage } from './characterChat.js'

const WB = '/api/mobile/worldbuild'
const NOT_FOUND = '设定不存在'

const full = (s: SettingRecord) => ({ setting: settingView(s, { full: true }) })

function imageQuota(state: State, userId: number) {
  return { quota: settingsStore(state).behaviour.imageQuota, used_month: settingsStore(state).imagesUsed.get(imageUsageKey(state, userId)) ?? 0 }
}

/** Setting records of a book, their recycle bin, AI candidates, reference and generated images. */
export function registerWorldbuild(api: Router, control: Router): void {
  api.get(`${WB}/books/:bookId/settings`, ({ state, userId, params, query }) => {
    const book = bookOf(state, userId!, intParam(params.bookId))
    if (!book) return fail(404, '作品不存在')
    const type = query.get('type')
    if (type !== null && !isSettingType(type)) return fail(422, '设定类型不正确')
    const all = settingsOfBook(state, book.id)
    return ok({ items: all.filter((s) => !type || s.type === type).map((s) => settingView(s)), counts: countsOf(all) })
  })

  api.post(`${WB}/books/:bookId/settings`, ({ state, userId, params, body }) => {
    const book = bookOf(state, userId!, intParam(params.bookId))
    if (!book) return fail(404, '作品不存在')
    const fields = readSettingFields(body ?? {}, true)
    if (typeof fields === 'string') return fail(422, fields)
    // A found name is adopted once: a second live record linked to it would split its mentions.
    const linked = fields.linked_entity_id
    if (typeof linked === 'number' && settingsOfBook(state, book.id).some((s) => s.linked_entity_id === linked)) {
      return fail(422, '这个名字已经采纳为设定了')
    }
    return ok(full(createSettingRecord(state, userId!, book.id, fields)), '已创建')
  })

  api.get(`${WB}/settings/:id`, ({ state, userId, params }) => {
    const setting = ownSetting(state, userId!, intParam(params.id))
    return setting ? ok(full(setting)) : fail(404, NOT_FOUND)
  })

  api.patch(`${WB}/settings/:id`, ({ state, userId, params, body }) => {
    const setting = ownSetting(state, userId!, intParam(params.id))
    if (!setting) return fail(404, NOT_FOUND)
    const { type: _type, linked_entity_id: _linked, ...input } = (body ?? {}) as Record<string, unknown>
    const fields = readSettingFields(input, false)
    if (typeof fields === 'string') return fail(422, fields)
    Object.assign(setting, fields)
    touchSetting(state, setting)
    return ok(full(setting), '已保存')
  })

  api.delete(`${WB}/settings/:id`, ({ state, userId, params }) => {
    const setting = ownSetting(state, userId!, intParam(params.id))
    if (!setting) return fail(404, NOT_FOUND)
    trashSetting(state, setting)
    return ok(null, '已移入回收站')
  })

  api.get(`${WB}/books/:bookId/settings-trash`, ({ state, userId, params }) => {
    const book = bookOf(state, userId!, intParam(params.bookId))
    if (!book) return fail(404, '作品不存在')
    const items = listTrash(state, userId!, 'setting')
      .map((e) => trashedSetting(state, userId!, e.id))
      .filter((s): s is NonNullable<typeof s> => !!s && s.book_id === book.id)
      .map((s) => ({ ...settingView(s), deleted_at: s.deleted_at }))
    return ok({ items })
  })

  api.post(`${WB}/settings/:id/restore`, ({ state, userId, params }) => {
    const id = intParam(params.id)
    if (!trashedSetting(state, userId!, id)) return fail(404, NOT_FOUND)
    const outcome = restoreFromTrash(state, userId!, 'setting', id!)
    if (!outcome.ok) return fail(outcome.status, outcome.message)
    return ok(full(ownSetting(state, userId!, id)!), '已恢复')
  })

  api.delete(`${WB}/settings/:id/purge`, ({ state, userId, params }) => {
    const id = intParam(params.id)
    if (!trashedSetting(state, userId!, id)) return fail(404, NOT_FOUND)
    const outcome = purgeFromTrash(state, userId!, 'setting', id!)
    return outcome.ok ? ok(null, '已彻底删除') : fail(outcome.status, outcome.message)
  })

  api.get(`${WB}/settings/:id/mentions`, ({ state, userId, params }) => {
    const setting = ownSetting(state, userId!, intParam(params.id))
    return setting ? ok(mentionsOf(state, setting)) : fail(404, NOT_FOUND)
  })

  api.get(`${WB}/settings/:id/outline-refs`, ({ state, userId, params }) => {
    const setting = ownSetting(state, userId!, intParam(params.id))
    if (!setting) return fail(404, NOT_FOUND)
    const items = outlineRefsOf(state, setting)
    return ok({ items, total: items.length })
  })

  api.post(`${WB}/books/:bookId/ai-generate`, ({ state, userId, params, body }) => {
    const book = bookOf(state, userId!, intParam(params.bookId))
    if (!book) return fail(404, '作品不存在')
    if (!isSettingType(body?.type)) return fail(422, '设定类型不正确')
    const count = body.count === undefined ? 3 : body.count
    if (!isWholeNumber(count) || count < 1 || count > 10) return fail(422, '数量须为 1 到 10 的整数')
    if (settingsStore(state).behaviour.emptyCandidates) return ok({ items: [] })
    return ok({ items: candidates(state, book.id, body.type, count) })
  })

  api.post(`${WB}/settings/:id/merge-entity`, ({ state, userId, params, body }) => {
    const setting = ownSetting(state, userId!, intParam(params.id))
    if (!setting) return fail(404, NOT_FOUND)
    if (!isWholeNumber(body?.entity_id)) return fail(422, 'entity_id 须为整数')
    const entity = entitiesOf(state, setting.book_id).find((e) => e.id === body.entity_id)
    if (!entity) return fail(404, '实体不存在')
    if (entity.name !== setting.name && !setting.aliases.includes(entity.name) && setting.aliases.length < 20) setting.aliases.push(entity.name)
    setting.linked_entity_id = entity.id
    touchSetting(state, setting)
    return ok(full(setting), '已合并')
  })

  api.post(`${WB}/settings/:id/reference-image`, async (ctx) => {
    const setting = ownSetting(ctx.state, ctx.userId!, intParam(ctx.params.id))
    if (!setting) return fail(404, NOT_FOUND)
    const read = await readImagePart(ctx)
    if ('refuse' in read) return read.refuse
    const { file } = read
    if (setting.meta.reference_images.length >= MAX_REFERENCE_IMAGES) return fail(422, `参考图最多 ${MAX_REFERENCE_IMAGES} 张`)
    const name = `ref-${ctx.state.nextId('settingImage')}.${imageExtension(file.mimeType)}`
    settingsStore(ctx.state).images.set(name, { type: file.mimeType, data: file.data })
    setting.meta.reference_images.push(`${ctx.origin}${WB}/images/${name}`)
    touchSetting(ctx.state, setting)
    return ok({ reference_images: [...setting.meta.reference_images] }, '已上传')
  })

  api.delete(`${WB}/settings/:id/reference-image`, ({ state, userId, params, query }) => {
    const setting = ownSetting(state, userId!, intParam(params.id))
    if (!setting) return fail(404, NOT_FOUND)
    const index = intParam(query.get('index'))
    if (index === null || index >= setting.meta.reference_images.length) return fail(422, '参考图位置不正确')
    setting.meta.reference_images.splice(index, 1)
    touchSetting(state, setting)
    return ok({ reference_images: [...setting.meta.reference_images] }, '已删除')
  })

  api.post(`${WB}/settings/:id/generate-image`, async (ctx) => {
    const { state, userId, params, body, origin } = ctx
    const setting = ownSetting(state, userId!, intParam(params.id))
    if (!setting) return fail(404, NOT_FOUND)
    if (!DRAWN_TYPES.has(setting.type)) return fail(422, '该类型的设定不能出图')
    const style = typeof body?.style === 'string' ? body.style.trim() : ''
    if (!style) return fail(422, '请选择画风')
    const hint = body?.user_hint === undefined || body.user_hint === null ? '' : body.user_hint
    if (typeof hint !== 'string' || [...hint].length > 80) return fail(422, '补充描述最多 80 个字')
    const count = body?.count === undefined ? 1 : body.count
    if (!isWholeNumber(count) || count < 1 || count > 4) return fail(422, '数量须为 1 到 4 的整数')
    const store = settingsStore(state)
    const quota = imageQuota(state, userId!)
    if (quota.used_month + count > quota.quota) return fail(402, `本月 AI 生图额度已用完（${quota.used_month}/${quota.quota}）`)
    const pose = typeof body?.pose === 'string' ? body.pose : ''
    const prompt = [setting.name, setting.summary ?? '', style, pose, hint].filter(Boolean).join('，')
    const audit = store.behaviour.auditBlocked
    const drawn = audit ? Math.min(audit.returned, count) : count
    const urls: string[] = []
    for (let i = 0; i < drawn; i++) {
      const name = `gen-${state.nextId('settingImage')}.png`
      store.images.set(name, { type: 'image/png', data: generatedImagePng(setting.type, `${setting.id}|${style}|${i}`) })
      const url = `${origin}${WB}/images/${name}`
      urls.push(url)
      setting.meta.gallery.push({ url, style, prompt })
    }
    const extracted = setting.type === 'character' && body?.auto_extract === true ? appearanceOf(setting) : undefined
    if (extracted) Object.assign(setting.meta, extracted)
    if (body?.apply_as_face === true && urls[0]) {
      setting.meta.face = urls[0]
      setting.cover_url = urls[0]
    }
    store.imagesUsed.set(imageUsageKey(state, userId!), quota.used_month + drawn)
    touchSetting(state, setting)
    // The images are kept from the moment they were drawn; the answer comes when the painter is done.
    const answer = ok({ image_urls: urls, quota: imageQuota(state, userId!), audit_blocked: audit?.blocked ?? 0, ...(extracted ? { extracted } : {}) })
    if (store.behaviour.imageDelayMs > 0) await sleep(store.behaviour.imageDelayMs)
    return answer
  })

  api.post(`${WB}/settings/:id/set-face`, ({ state, userId, params, body }) => {
    const setting = ownSetting(state, userId!, intParam(params.id))
    if (!setting) return fail(404, NOT_FOUND)
    const url = typeof body?.url === 'string' ? body.url : ''
    const known = setting.meta.gallery.some((g) => g.url === url) || setting.meta.reference_images.includes(url)
    if (!known) return fail(422, '只能选用这条设定自己的图片')
    setting.meta.face = url
    setting.cover_url = url
    touchSetting(state, setting)
    return ok({ face: url, cover_url: url }, '已设为主图')
  })

  // Image elements send no bearer token, so the pictures are public like the service's CDN.
  api.get(
    `${WB}/images/:file`,
    ({ state, params }) => {
      const image = settingsStore(state).images.get(params.file!)
      if (!image) return fail(404, '图片不存在')
      return {
        status: 200,
        raw: image.data,
        headers: {
          // Uploaded SVG could carry script: it goes out as plain bytes.
          'Content-Type': image.type === 'image/svg+xml' ? 'application/octet-stream' : image.type,
          'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'",
          'X-Content-Type-Options': 'nosniff',
          'Cache-Control': 'no-store',
        },
      }
    },
    { public: true },
  )

  control.post('/__control/worldbuild', ({ state, body }) => {
    const behaviour = settingsStore(state).behaviour
    const count = (key: string) => body?.[key] === undefined || (isWholeNumber(body[key]) && body[key] >= 0)
    for (const key of ['imageDelayMs', 'imageQuota', 'imageUsed', 'chatQuota', 'chatUsed']) {
      if (!count(key)) return { status: 400, body: { error: `${key} must be a whole number` } }
    }
    const audit = body?.auditBlocked
    if (audit !== undefined && audit !== null && !(isWholeNumber(audit.blocked) && isWholeNumber(audit.returned))) {
      return { status: 400, body: { error: 'auditBlocked takes whole numbers blocked and returned' } }
    }
    if (body?.candidates !== undefined) behaviour.emptyCandidates = body.candidates === 'empty'
    if (body?.imageDelayMs !== undefined) behaviour.imageDelayMs = body.imageDelayMs
    if (body?.imageQuota !== undefined) behaviour.imageQuota = body.imageQuota
    if (audit !== undefined) behaviour.auditBlocked = audit ? { blocked: audit.blocked, returned: audit.returned } : null
    if (body?.imageUsed !== undefined) settingsStore(state).imagesUsed.set(imageUsageKey(state, 1), body.imageUsed)
    if (body?.chatQuota !== undefined) setChatLimit(state, body.chatQuota)
    if (body?.chatUsed !== undefined) setChatUsage(state, 1, body.chatUsed)
    return { status: 200, body: { ok: true, behaviour } }
  })
}

/** Systems and timelines are not drawn. */
const DRAWN_TYPES = new Set(['character', 'place', 'world', 'faction', 'item'])

const CANDIDATE_NAMES: Record<string, string[]> = {
  character: ['林照', '白露', '韩三更', '苏晚', '陆行舟', '程小满', '叶归', '温如故', '许砚', '秦霜'],
  place: ['旧渡口', '盐仓街', '北礁', '听潮亭', '废船坞', '钟楼', '灰石滩', '渔市', '雾岭', '望海台'],
  world: ['潮汐纪年', '海雾之境', '七港联盟', '沉船时代', '灯火契约', '北海群岛', '雨季之国', '无月之年', '盐之帝国', '浮岛世界'],
  system: ['潮信', '灯语', '水脉', '雾术', '契约之力', '星图航法', '盐咒', '潮汐历法', '灯火等级', '海誓'],
  faction: ['守灯会', '渔帮', '盐商行', '海关署', '雾隐堂', '船工会', '潮声社', '白帆会', '灯塔学会', '码头夜巡'],
  item: ['铜哨', '旧罗盘', '航海日志', '灯芯', '潮汐表', '锈钥匙', '漂流瓶', '信鸽铃', '黑珍珠', '船票'],
  timeline: ['大潮之年', '封港令', '雾灾', '灯塔落成', '第一封信', '沉船夜', '盐价风波', '渡口大火', '无灯十年', '归港日'],
}

function candidates(state: State, bookId: number, type: string, count: number) {
  const taken = new Set(settingsOfBook(state, bookId).map((s) => s.name))
  const pool = (CANDIDATE_NAMES[type] ?? []).filter((n) => !taken.has(n))
  const start = fakeNumber(`generate|${bookId}|${type}`, 0, Math.max(0, pool.length - 1))
  return Array.from({ length: Math.min(count, pool.length) }, (_, i) => {
    const name = pool[(start + i) % pool.length]!
    return {
      name,
      summary: `${name}：${fakePick(`summary|${name}`, ['与主角的过去有关', '藏着一个没人知道的秘密', '推动下一段情节的关键', '读者会在第二卷再见到'])}。`,
      content: `关于${name}，目前只知道三件事：它在故事开头出现，它和灯塔有关，它会改变某个人的选择。`,
      importance: fakeNumber(`importance|${name}`, 3, 8),
    }
  })
}

const HAIR_COLORS = ['银白', '乌黑', '黑色', '栗棕', '金色', '火红', '雪白']
const HAIR_STYLES = ['短发', '长发', '马尾', '双马尾', '卷发', '披肩发']
const EYE_COLORS = ['碧绿', '琥珀色', '漆黑', '湛蓝', '金色']

/** The appearance the service "recognises" from a character's text, under the precision-field keys. */
function appearanceOf(setting: SettingRecord): Record<string, string> {
  const text = `${setting.summary ?? ''}${setting.content ?? ''}`
  const found: Record<string, string> = {}
  const hair = text.match(new RegExp(`(${HAIR_COLORS.join('|')})(?:色|的)?(?:${HAIR_STYLES.join('|')}|头发)`))
  if (hair) found.hair_color = hair[1]!
  const style = HAIR_STYLES.find((s) => text.includes(s))
  if (style) found.hair_style = style
  const eyes = text.match(new RegExp(`(${EYE_COLORS.join('|')})(?:的)?(?:眼睛|眸子|双眼)`))
  if (eyes) found.eye_color = eyes[1]!
  found.other = fakePick(`appearance|${setting.name}`, ['神情安静', '眼神锐利', '衣着朴素', '总带着一点倦意'])
  return found
}
