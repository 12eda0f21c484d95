import type { ProfileChanges, ProfileUser } from '@/api/me'

export interface ProfileForm {
  name: string
  handle: string
  signature: string
  introduction: string
}

export const PROFILE_LIMITS = { name: 30, handle: 30, signature: 200, introduction: 1000 } as const

export function formFrom(user: Partial<ProfileUser>): ProfileForm {
  return {
    name: user.name ?? '',
    handle: user.handle ?? '',
    signature: user.signature ?? '',
    introduction: user.introduction ?? '',
  }
}

/** Name and handle trimmed and left out when blank, so a blank field never clears them; the texts as typed. */
export function profilePayload(form: ProfileForm): ProfileChanges {
  const out: ProfileChanges = {}
  const name = form.name.trim()
  const handle = form.handle.trim()
  if (name) out.name = name
  if (handle) out.handle = handle
  out.signature = form.signature
  out.introduction = form.introduction
  return out
}

/** The user's handle, else the id, after an at sign. */
export function handleLine(user: Pick<ProfileUser, 'handle' | 'id'>): string {
  return `@${user.handle || user.id}`
}

export function avatarInitial(name: string | null | undefined): string {
  return name ? [...name][0]! : '?'
}
