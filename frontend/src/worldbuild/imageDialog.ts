import {
  ADVANCED_FIELD_LABELS,
  ADVANCED_FIELDS_BY_TYPE,
  defaultStyleForType,
  worldbuild,
  type ImageKind,
  type Setting,
  type SettingGalleryImage,
  type SettingImageQuota,
  type SettingMeta,
} from '@/api/worldbuild'
import { errorText, serviceMessage } from '@/errors'
import { LOCAL_ERROR_TEXT } from '@/http'
import type { ToastService } from '@/services/toast'
import { buildImageFileName, downloadImage, saveOutcomeToast, type ImageSaveOutcome } from './imageFiles'
import { shownImage } from './worldbuildSession'

export const MAX_REFERENCES = 3
export const HINT_LIMIT = 80

export interface ImageDialogState {
  kind: ImageKind
  record: Setting | null
  /** The record's main image as the frame shows it. */
  face: string
  style: string
  pose: string
  hint: string
  count: number
  advanced: Record<string, string>
  advancedOpen: boolean
  candidates: string[]
  /** Placeholder cells while a request runs. */
  pending: number
  error: string
  generating: boolean
  uploading: boolean
  references: string[]
  /** Characters: the gallery newest first; other kinds: in the service's order. */
  history: SettingGalleryImage[]
  /** Appearance values the service recognised (characters). */
  recognised: Record<string, string>
}

export const emptyImageDialog = (): ImageDialogState => ({
  kind: 'place',
  record: null,
  face: '',
  style: 'anime',
  pose: 'portrait_half_front',
  hint: '',
  count: 1,
  advanced: {},
  advancedOpen: false,
  candidates: [],
  pending: 0,
  error: '',
  generating: false,
  uploading: false,
  references: [],
  history: [],
  recognised: {},
})

const IMAGE_KINDS: readonly string[] = ['character', 'place', 'world', 'faction', 'item']

/** The image kind of a record: its type, taken as `place` when absent. */
export function imageKindOf(record: Pick<Setting, 'type'> | null | undefined): ImageKind {
  const type = record?.type
  return typeof type === 'string' && IMAGE_KINDS.includes(type) ? (type as ImageKind) : 'place'
}

/** The precision fields whose text is not blank, trimmed. */
export function advancedOf(form: Record<string, string>): Record<string, string> {
  const out: Record<string, string> = {}
  for (const [key, value] of Object.entries(form)) {
    const text = typeof value === 'string' ? value.trim() : ''
    if (text) out[key] = text
  }
  return out
}

/** The allowance pill; never below 0. */
export function quotaPillText(quota: SettingImageQuota | null): string {
  return quota ? `本月剩 ${Math.max(0, quota.quota - quota.used_month)} / ${quota.quota} 张` : ''
}

export const quotaUsedUp = (quota: SettingImageQuota | null): boolean => !!quota && quota.used_month >= quota.quota

/** The warning for images withheld by the content review; null when none were. */
export function auditText(blocked: number, returned: number): string | null {
  if (!(blocked > 0)) return null
  return returned > 0 ? `本次有 ${blocked} 张图因不符合平台规范被屏蔽（未扣配额）` : '生成的图均不符合平台规范，已全部屏蔽（未扣配额）'
}

/** The values of the appearance keys that `meta` holds, as trimmed text. */
export function recognisedOf(meta: SettingMeta | null | undefined): Record<string, string> {
  const out: Record<string, string> = {}
  for (const { key } of ADVANCED_FIELD_LABELS) {
    const value = meta?.[key]
    const text = value === undefined || value === null ? '' : String(value).trim()
    if (text) out[key] = text
  }
  return out
}

const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? [...value] : [])

/** The kind's precision keys, each empty. */
function emptyAdvanced(kind: ImageKind): Record<string, string> {
  const fields = kind === 'character' ? ADVANCED_FIELD_LABELS : (ADVANCED_FIELDS_BY_TYPE[kind] ?? [])
  return Object.fromEntries(fields.map((f) => [f.key, '']))
}

type Api = Pick<typeof worldbuild, 'uploadSettingReference' | 'deleteSettingReference' | 'generateSettingImage' | 'setSettingFace' | 'getSetting'>

export interface ImageDialogDeps {
  toast: ToastService
  /** The allowance last told, kept for as long as the page is open. */
  quota: { value: SettingImageQuota | null }
  /** A new main image. */
  onFace: (id: number, face: string) => void
  /** New gallery images, references or recognised values, for the page's copy of the record. */
  onMeta: (id: number, meta: Partial<SettingMeta>) => void
  api?: Partial<Api>
  /** A generation was given up by closing: the service may have made the images anyway, so the record is read again. */
  onAbandoned?: (id: number) => void
  save?: (url: string, fileName: string) => Promise<ImageSaveOutcome>
  now?: () => number
}

const failure = (error: unknown, fallback: string) => {
  const text = serviceMessage(error) ?? errorText(error)
  return text && text !== LOCAL_ERROR_TEXT.unknown ? text : fallback
}
const statusOf = (error: unknown): number | undefined => (error as { response?: { status?: number } } | null)?.response?.status

/**
 * One image dialog's work. Each opening is a generation of its own, and once the page is gone
 * (`dispose`) late answers change nothing and say nothing.
 */
export function createImageDialog(state: ImageDialogState, deps: ImageDialogDeps) {
  const api: Api = { ...worldbuild, ...deps.api }
  const save = deps.save ?? ((url, name) => downloadImage(url, name))
  const { toast } = deps
  let generation = 0
  let disposed = false
  let generating: AbortController | null = null
  /** Records whose generation was given up: the service may still add its images, so their next opening reads them. */
  const abandoned = new Set<number>()
  const current = (gen: number) => !disposed && gen === generation

  function tellMeta(patch: Partial<SettingMeta>): void {
    if (state.record) deps.onMeta(state.record.id, patch)
  }

  function fill(record: Setting): void {
    generation++
    const kind = imageKindOf(record)
    const m = record.meta ?? {}
    const gallery = listOf<SettingGalleryImage>(m.gallery)
    Object.assign(state, {
      ...emptyImageDialog(),
      kind,
      record,
      face: shownImage(record),
      style: kind === 'character' ? 'anime' : defaultStyleForType(kind),
      advanced: emptyAdvanced(kind),
      references: listOf<string>(m.reference_images),
      history: kind === 'character' ? gallery.reverse() : gallery,
      recognised: kind === 'character' ? recognisedOf(m) : {},
    })
  }

  return {
    open(record: Setting): void {
      fill(record)
      if (!abandoned.has(record.id)) return
      const gen = generation
      void api.getSetting(record.id).then(
        (whole) => {
          if (!whole || !current(gen) || state.generating) return
          abandoned.delete(record.id)
          fill(whole)
          tellMeta({ gallery: listOf<SettingGalleryImage>(whole.meta?.gallery) })
          const face = shownImage(whole)
          if (face && face !== shownImage(record)) deps.onFace(whole.id, face)
        },
        () => undefined,
      )
    },

    busy: () => state.generating || state.uploading,

    async generate(): Promise<void> {
      const record = state.record
      if (!record || state.generating) return
      const gen = generation
      state.generating = true
      state.error = ''
      state.candidates = []
      state.pending = state.count
      const advanced = advancedOf(state.advanced)
      const base = { style: state.style, user_hint: state.hint, count: state.count, advanced, apply_as_face: false }
      const request = state.kind === 'character' ? { ...base, pose: state.pose, auto_extract: true } : base
      const abort = new AbortController()
      generating = abort
      try {
        const result = await api.generateSettingImage(record.id, request, abort.signal)
        if (!current(gen)) return
        const urls = listOf<string>(result?.image_urls).filter((u) => typeof u === 'string' && u)
        state.candidates = urls
        if (result?.quota) deps.quota.value = result.quota
        const extracted = state.kind === 'character' && result?.extracted && typeof result.extracted === 'object' ? result.extracted : null
        if (extracted) state.recognised = { ...state.recognised, ...recognisedOf(extracted) }
        const added = urls.map((url) => ({ url, style: state.style, prompt: '' }))
        if (added.length || extracted) {
          state.history = state.kind === 'character' ? [...added].reverse().concat(state.history) : [...state.history, ...added]
          const gallery = state.kind === 'character' ? [...state.history].reverse() : [...state.history]
          tellMeta({ ...(extracted ?? {}), gallery })
        }
        if (!urls.length) state.error = '生成成功但没拿到图片，请重试'
        const warning = auditText(Number(result?.audit_blocked ?? 0), urls.length)
        if (warning) toast.warning(warning)
      } catch (error) {
        if (!current(gen)) return
        const text = failure(error, '生成失败')
        state.error = text
        if (statusOf(error) === 402) toast.warning(text)
        else toast.error(text)
      } finally {
        if (generating === abort) generating = null
        if (current(gen)) {
          state.generating = false
          state.pending = 0
        }
      }
    },

    async addReference(file: Blob): Promise<void> {
      const record = state.record
      if (!record || state.uploading || state.references.length >= MAX_REFERENCES) return
      const gen = generation
      state.uploading = true
      try {
        const answer = await api.uploadSettingReference(record.id, file)
        if (!current(gen)) return
        if (Array.isArray(answer?.reference_images)) state.references = [...answer.reference_images]
        tellMeta({ reference_images: [...state.references] })
        toast.success('参考图已上传')
      } catch (error) {
        if (current(gen)) toast.error(`上传失败：${failure(error, '未知错误')}`)
      } finally {
        if (current(gen)) state.uploading = false
      }
    },

    async removeReference(index: number): Promise<void> {
      const record = state.record
      if (!record || state.uploading) return
      const gen = generation
      state.uploading = true
      try {
        const answer = await api.deleteSettingReference(record.id, index)
        if (!current(gen)) return
        state.references = Array.isArray(answer?.reference_images) ? [...answer.reference_images] : []
        tellMeta({ reference_images: [...state.references] })
      } catch (error) {
        if (current(gen)) toast.error(`删除失败：${failure(error, '未知错误')}`)
      } finally {
        if (current(gen)) state.uploading = false
      }
    },

    async makeFace(url: string): Promise<void> {
      const record = state.record
      if (!record) return
      const gen = generation
      try {
        await api.setSettingFace(record.id, url)
        if (!current(gen)) return
        state.face = url
        deps.onFace(record.id, url)
        toast.success(state.kind === 'character' ? '已设为正脸' : '已设为主图')
      } catch (error) {
        if (current(gen)) toast.error(`设置失败：${failure(error, '未知错误')}`)
      }
    },

    /** Saves one image; a history image is named with its own style, a candidate with the form's. */
    async saveImage(url: string, style?: string): Promise<void> {
      const name = buildImageFileName(state.record?.name, style || state.style, url, (deps.now ?? Date.now)())
      const outcome = await save(url, name)
      if (disposed) return
      const shown = saveOutcomeToast(outcome)
      if (shown) toast[shown.kind](shown.text)
    },

    /**
     * Closing keeps nothing but the allowance. A running generation is given up (its request aborted) and
     * the record read again, so images made anyway still reach history and card; an upload refuses it.
     */
    close(): boolean {
      if (state.uploading) return false
      const given = state.generating ? state.record?.id ?? null : null
      generation++
      generating?.abort()
      generating = null
      Object.assign(state, emptyImageDialog())
      if (given !== null) {
        abandoned.add(given)
        deps.onAbandoned?.(given)
      }
      return true
    },

    dispose(): void {
      disposed = true
      generation++
      generating?.abort()
      generating = null
    },
  }
}

export type ImageDialog = ReturnType<typeof createImageDialog>
