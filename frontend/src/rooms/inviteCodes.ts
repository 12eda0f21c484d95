import { getCurrentInstance, onBeforeUnmount, onMounted } from 'vue'
import { useRoute, useRouter, type Router } from 'vue-router'
import { findRoomByCode, joinRoom } from '@/api/rooms'
import { failureText } from '@/errors'
import type { DialogService } from '@/services/dialog'
import type { ToastService } from '@/services/toast'
import { storageGet, storageSet } from '@/storage'
import { recogniseInviteCode } from './inviteText'

export const INVITE_MEMORY_KEY = 'stw.invite.recent_codes'
export const FIRST_CHECK_MS = 2_500
export const FOCUS_SPACING_MS = 1_000
export const RECENT_MS = 300_000
export const FORGET_AFTER_MS = 1_800_000

type Memory = Record<string, unknown>

function readMemory(): Memory {
  try {
    const value = JSON.parse(storageGet(INVITE_MEMORY_KEY) ?? '{}') as unknown
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Memory) : {}
  } catch {
    return {}
  }
}

function isRecent(memory: Memory, code: string, now: number): boolean {
  const at = memory[code]
  return typeof at === 'number' && now - at < RECENT_MS
}

function remember(memory: Memory, code: string, now: number): void {
  try {
    const kept: Memory = {}
    for (const [key, at] of Object.entries(memory)) if (typeof at === 'number' && now - at <= FORGET_AFTER_MS) kept[key] = at
    kept[code] = now
    storageSet(INVITE_MEMORY_KEY, JSON.stringify(kept))
  } catch {
    /* an unwritable memory only means the code may be offered again */
  }
}

export interface InviteWatcherDeps {
  dialog: DialogService
  toast: ToastService
  router: Pick<Router, 'push'>
  currentRouteName: () => unknown
  readClipboard: (() => Promise<string>) | null
  now?: () => number
}

/** One check of the clipboard for a room invitation; see `watchInviteCodes`. */
export function createInviteCheck(deps: InviteWatcherDeps): () => Promise<void> {
  const now = deps.now ?? Date.now
  return async function check(): Promise<void> {
    if (deps.currentRouteName() === 'roomDetail' || !deps.readClipboard) return
    let text: string
    try {
      text = await deps.readClipboard()
    } catch {
      return
    }
    // From reading the text to recording the code nothing waits, so two checks cannot both offer it.
    const code = typeof text === 'string' ? recogniseInviteCode(text) : null
    if (!code) return
    const at = now()
    const memory = readMemory()
    if (isRecent(memory, code, at)) return
    remember(memory, code, at)

    let room
    try {
      room = await findRoomByCode(code)
    } catch {
      return
    }
    if (!room) return
    const state = room.status === 'waiting' ? '等待开车' : '冲刺中'
    const join = await deps.dialog.confirm({
      info: true,
      title: '检测到邀请口令',
      content: `${room.name} （口令：${code}）正在 ${state}，要加入吗？`,
      positiveText: '加入房间',
      negativeText: '不了',
    })
    if (!join) return
    try {
      await joinRoom(room.id)
      await deps.router.push({ name: 'roomDetail', params: { id: String(room.id) } })
    } catch (error) {
      deps.toast.error(failureText('加入', error))
    }
  }
}

function browserClipboard(): (() => Promise<string>) | null {
  const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined
  return clipboard && typeof clipboard.readText === 'function' ? () => clipboard.readText() : null
}

/**
 * Offers to join a room whose invitation is on the clipboard: once 2.5 s after the layout is
 * mounted, and when the window gains focus (at most once a second). Called in the main layout's setup.
 */
export function watchInviteCodes(dialog: DialogService, toast: ToastService): void {
  const route = useRoute()
  const router = useRouter()
  const check = createInviteCheck({
    dialog,
    toast,
    router,
    currentRouteName: () => route.name,
    get readClipboard() {
      return browserClipboard()
    },
  })
  let firstCheck: ReturnType<typeof setTimeout> | null = null
  let lastFocusCheck = -Infinity
  const onFocus = () => {
    const at = Date.now()
    if (at - lastFocusCheck < FOCUS_SPACING_MS) return
    lastFocusCheck = at
    void check()
  }
  if (!getCurrentInstance()) return
  onMounted(() => {
    firstCheck = setTimeout(() => {
      firstCheck = null
      void check()
    }, FIRST_CHECK_MS)
    window.addEventListener('focus', onFocus)
  })
  onBeforeUnmount(() => {
    if (firstCheck !== null) clearTimeout(firstCheck)
    firstCheck = null
    window.removeEventListener('focus', onFocus)
  })
}
