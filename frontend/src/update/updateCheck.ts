import { checkUpdate, type Update } from '@/shell/updater'
import { relaunch } from '@/shell/process'
import type { ToastService } from '@/services/toast'
import { storageGet, storageSet } from '@/storage'
import { errorText } from '@/errors'
import { progressTexts, runInstall } from './install'

export const LAST_CHECK_KEY = 'quillora_update_last_check'
export const CHECK_INTERVAL_MS = 12 * 60 * 60 * 1000
export const CHECK_DELAY_MS = 5000
const BODY_PREVIEW_CHARS = 120

export interface UpdateCheckDeps {
  check: () => Promise<Update | null>
  relaunch: () => Promise<void>
  now: () => number
}

const shellDeps: UpdateCheckDeps = { check: checkUpdate, relaunch, now: () => Date.now() }

/**
 * When the last successful check was. A value that is not a number, or lies in the future (a clock
 * set back), counts as never, so it cannot hold checks off.
 */
export function lastCheckTime(now: number): number {
  const raw = storageGet(LAST_CHECK_KEY)
  const value = raw === null || raw.trim() === '' ? NaN : Number(raw)
  return Number.isFinite(value) && value >= 0 && value <= now ? value : 0
}

export async function checkForUpdate(toast: ToastService, deps: UpdateCheckDeps = shellDeps): Promise<void> {
  const now = deps.now()
  if (now - lastCheckTime(now) < CHECK_INTERVAL_MS) return
  let update: Update | null
  try {
    update = await deps.check()
  } catch (error) {
    console.warn('[update] check failed:', error)
    return
  }
  storageSet(LAST_CHECK_KEY, String(deps.now()))
  if (!update) {
    console.info('[update] no newer version')
    return
  }
  const found = update
  toast.persistent({
    kind: 'success',
    title: `🎉 发现新版本 v${found.version}`,
    detail: found.body ? [...found.body].slice(0, BODY_PREVIEW_CHARS).join('') : undefined,
    action: { label: '立即升级', onClick: () => void installUpdate(found, toast, deps) },
  })
}

export async function installUpdate(update: Update, toast: ToastService, deps: UpdateCheckDeps = shellDeps): Promise<void> {
  const loading = toast.loading('下载中… 0%')
  const texts = progressTexts((p) => `下载中… ${p}%`, '安装完成，准备重启…')
  try {
    await runInstall(update, (event) => {
      const text = texts(event)
      if (text !== null) loading.setText(text)
    })
    loading.close()
    toast.success('准备重启应用')
    await deps.relaunch()
  } catch (error) {
    loading.close()
    toast.error(`升级失败：${errorText(error)}`)
  }
}

let scheduled = false

/** Once per page load: the check 5 s after the first call. */
export function scheduleUpdateCheck(toast: ToastService, deps: UpdateCheckDeps = shellDeps): void {
  if (scheduled) return
  scheduled = true
  setTimeout(() => void checkForUpdate(toast, deps), CHECK_DELAY_MS)
}

/** For tests: as after a page load. */
export function resetUpdateSchedule(): void {
  scheduled = false
}
