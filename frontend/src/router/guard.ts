import { STORAGE_KEYS } from '@/config'
import { storageGet, storageGetJson } from '@/storage'

export interface GuardInput {
  /** Target route name; undefined for a path no route matches. */
  to: string | undefined
  token: string | null
  user: { is_admin?: unknown } | null
}

/** Where a navigation must go instead, or null to let it through. Only the stored token counts. */
export function guardRedirect({ to, token, user }: GuardInput): string | null {
  if (to !== 'login' && !token) return 'login'
  if (to === 'login' && token) return 'workspace'
  if (to === 'feedbackAdmin' && user?.is_admin !== true) return 'workspace'
  return null
}

export function readGuardInput(to: string | undefined): GuardInput {
  return {
    to,
    token: storageGet(STORAGE_KEYS.token) || null,
    user: storageGetJson<{ is_admin?: unknown }>(STORAGE_KEYS.user),
  }
}
