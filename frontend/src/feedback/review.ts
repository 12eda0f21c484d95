import type { FeedbackReview, FeedbackRewardType, FeedbackStatus, FeedbackTicket } from '@/api/feedback'

export interface ReviewForm {
  status: FeedbackStatus
  reward_type: FeedbackRewardType
  reward_amount: number
  note: string
}

export const REVIEW_STATUSES: readonly { status: FeedbackStatus; label: string }[] = [
  { status: 'reviewing', label: '审核中' },
  { status: 'accepted', label: '采纳' },
  { status: 'rejected', label: '驳回' },
  { status: 'shipped', label: '已上线' },
  { status: 'duplicate', label: '重复' },
]

export const FILTER_STATUSES: readonly { status: FeedbackStatus | ''; label: string }[] = [
  { status: '', label: '全部' },
  { status: 'pending', label: '待审核' },
  { status: 'reviewing', label: '审核中' },
  { status: 'accepted', label: '已采纳' },
  { status: 'rejected', label: '已驳回' },
  { status: 'shipped', label: '已上线' },
]

export const REWARD_PRESETS = [10, 50, 100, 500] as const

export function reviewFormFrom(ticket: FeedbackTicket): ReviewForm {
  return {
    status: ticket.status === 'pending' ? 'reviewing' : ticket.status,
    reward_type: ticket.reward_type ?? 'none',
    reward_amount: ticket.reward_amount ?? 0,
    note: ticket.reviewer_note ?? '',
  }
}

export function canSaveReview(form: ReviewForm): boolean {
  return !(form.status === 'accepted' && form.reward_type !== 'none' && !(form.reward_amount > 0))
}

/** The reward goes only with an acceptance; a blank note is left out, so it cannot clear one. */
export function reviewPayload(form: ReviewForm): FeedbackReview {
  const out: FeedbackReview = { status: form.status }
  if (form.status === 'accepted') {
    out.reward_type = form.reward_type
    out.reward_amount = form.reward_amount
  }
  const note = form.note.trim()
  if (note) out.reviewer_note = note
  return out
}

/** Runs loads so that only the newest one's answer is applied; older answers are dropped. */
export function latestOnly() {
  let newest = 0
  return async <T>(load: () => Promise<T>, apply: (value: T) => void, failed: (error: unknown) => void): Promise<void> => {
    const mine = ++newest
    try {
      const value = await load()
      if (mine === newest) apply(value)
    } catch (error) {
      if (mine === newest) failed(error)
    }
  }
}

/** Calls run `wait` ms after the last call of a burst. */
export function debounce(run: () => void, wait: number) {
  let timer: ReturnType<typeof setTimeout> | null = null
  const call = () => {
    if (timer) clearTimeout(timer)
    timer = setTimeout(() => {
      timer = null
      run()
    }, wait)
  }
  call.cancel = () => {
    if (timer) clearTimeout(timer)
    timer = null
  }
  return call
}
