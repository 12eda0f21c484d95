import { errorText } from '@/errors'

/** Where a page's main load stands; the page shows its data only when neither field is set. */
export interface LoadState {
  loading: boolean
  /** `errorText` of the failed load, shown as "加载失败：<text>" with "重试"; '' otherwise. */
  failure: string
}

/** A page opens loading. */
export const startingLoad = (): LoadState => ({ loading: true, failure: '' })

export type LoadOutcome = { ok: true } | { ok: false; error: unknown }

export interface RunLoadOptions {
  /**
   * The page already shows data it keeps over a failed reload: the failure is only handed back,
   * for the page to report its own way, and `failure` stays ''.
   */
  keepShown?: boolean
  /** False once a later load of the same state has started; this one then leaves the state alone. */
  current?: () => boolean
}

/**
 * Runs `load` as the page's main load. A throw becomes `failure` rather than an empty page,
 * so nobody mistakes a dropped connection for an empty shelf.
 */
export async function runLoad(state: LoadState, load: () => Promise<unknown>, options: RunLoadOptions = {}): Promise<LoadOutcome> {
  const current = options.current ?? (() => true)
  state.loading = true
  if (!options.keepShown) state.failure = ''
  try {
    await load()
    if (current()) state.failure = ''
    return { ok: true }
  } catch (error) {
    if (current() && !options.keepShown) state.failure = errorText(error)
    return { ok: false, error }
  } finally {
    if (current()) state.loading = false
  }
}
