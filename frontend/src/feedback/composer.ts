import type { FeedbackFields, FeedbackType } from '@/api/feedback'
import { errorText } from '@/errors'
import type { ToastService } from '@/services/toast'

export const MAX_SCREENSHOTS = 6

export interface ComposerState {
  type: FeedbackType
  title: string
  description: string
  screenshots: string[]
  uploading: boolean
  /** Images of the running uploads that have finished, and all of them. */
  done: number
  total: number
  submitting: boolean
}

export function blankComposer(): ComposerState {
  return { type: 'bug', title: '', description: '', screenshots: [], uploading: false, done: 0, total: 0, submitting: false }
}

export function canSubmit(state: Pick<ComposerState, 'title' | 'description'>): boolean {
  return state.title.trim() !== '' && state.description.trim() !== ''
}

export function submitPayload(state: ComposerState, userAgent: string): FeedbackFields {
  return {
    type: state.type,
    title: state.title.trim(),
    description: state.description.trim(),
    screenshots: [...state.screenshots],
    app_platform: 'desktop',
    os: [...userAgent].slice(0, 60).join(''),
  }
}

/** The images of a paste: items whose type begins with "image/". */
export function pastedImages(data: DataTransfer | null | undefined): File[] {
  const out: File[] = []
  for (const item of Array.from(data?.items ?? [])) {
    if (item.kind === 'file' && item.type.startsWith('image/')) {
      const file = item.getAsFile()
      if (file) out.push(file)
    }
  }
  return out
}

export interface ComposerDeps {
  upload: (file: File) => Promise<string | null>
  toast: ToastService
}

/**
 * The new-ticket form's screenshots. Images upload one after the other; held and still uploading
 * ones together stay within six, and an upload that finishes after the form was reset is dropped.
 */
export function createComposer(state: ComposerState, deps: ComposerDeps) {
  let generation = 0
  let inFlight = 0
  let queue: Promise<void> = Promise.resolve()

  async function uploadOne(file: File, mine: number): Promise<void> {
    if (mine !== generation) return
    try {
      const path = await deps.upload(file)
      if (mine === generation && path) state.screenshots.push(path)
    } catch (error) {
      if (mine === generation) deps.toast.error(`图片上传失败：${errorText(error)}`)
    } finally {
      if (mine === generation) {
        inFlight--
        state.done++
        if (inFlight === 0) {
          state.uploading = false
          state.done = 0
          state.total = 0
        }
      }
    }
  }

  return {
    reset(): void {
      generation++
      inFlight = 0
      queue = Promise.resolve()
      Object.assign(state, blankComposer())
    },
    /** Room left for new images: six minus the held and the uploading ones. */
    room(): number {
      return Math.max(0, MAX_SCREENSHOTS - state.screenshots.length - inFlight)
    },
    add(files: File[]): Promise<void> {
      const room = this.room()
      if (files.length > room) deps.toast.warning('最多 6 张')
      const taken = files.slice(0, room)
      if (!taken.length) return queue
      const mine = generation
      inFlight += taken.length
      state.uploading = true
      state.total += taken.length
      for (const file of taken) queue = queue.then(() => uploadOne(file, mine))
      return queue
    },
    remove(index: number): void {
      state.screenshots.splice(index, 1)
    },
    /** Resolves once the uploads of this form have finished; "提交" waits for them. */
    settled(): Promise<void> {
      return queue
    },
  }
}

export type Composer = ReturnType<typeof createComposer>
