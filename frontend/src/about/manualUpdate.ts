import type { Update } from '@/shell/updater'
import { errorText } from '@/errors'
import { progressTexts, runInstall } from '@/update/install'

export interface ManualUpdateView {
  checking: boolean
  found: boolean
  message: string
}

export interface ManualUpdateDeps {
  check: () => Promise<Update | null>
  confirm: (text: string) => Promise<boolean>
  relaunch: () => Promise<void>
}

/**
 * The About page's own check: it neither reads nor writes the background check's 12-hour
 * bookkeeping, and shares its one-install-at-a-time rule.
 */
export async function manualUpdate(view: ManualUpdateView, deps: ManualUpdateDeps): Promise<void> {
  if (view.checking) return
  view.checking = true
  view.message = ''
  view.found = false
  try {
    const update = await deps.check()
    if (!update) {
      view.message = '已是最新版本'
      return
    }
    view.found = true
    view.message = `有新版本 v${update.version}`
    const go = await deps.confirm(`检测到新版本 v${update.version}\n\n${update.body ?? ''}\n\n是否立即下载并安装？`)
    if (!go) return
    view.message = '下载中…'
    const texts = progressTexts((p) => `下载中 ${p}%`, '安装完成，准备重启…')
    await runInstall(update, (event) => {
      const text = texts(event)
      if (text !== null) view.message = text
    })
    await deps.relaunch()
  } catch (error) {
    console.warn('[about] update failed:', error)
    view.message = `检查/更新失败：${errorText(error)}`
  } finally {
    view.checking = false
  }
}
