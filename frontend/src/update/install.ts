import { AuthorError } from '@/errors'
import type { DownloadEvent, Update } from '@/shell/updater'

/** Turns download events into the texts a progress line shows; `format` gets the floored percentage. */
export function progressTexts(format: (percent: number) => string, finished: string) {
  let total = 0
  let received = 0
  return (event: DownloadEvent): string | null => {
    if (event.event === 'Started') {
      total = Number(event.data?.contentLength) > 0 ? Number(event.data.contentLength) : 0
      return null
    }
    if (event.event === 'Progress') {
      received += Number(event.data?.chunkLength) > 0 ? Number(event.data.chunkLength) : 0
      return total > 0 ? format(Math.min(100, Math.floor((received / total) * 100))) : null
    }
    return finished
  }
}

export class InstallBusyError extends AuthorError {
  constructor() {
    super('已有更新正在下载安装，请稍候')
    this.name = 'InstallBusyError'
  }
}

let installing = false

/** Runs one download-and-install at a time in this page: the toast's and the About page's never overlap. */
export async function runInstall(update: Update, onEvent: (event: DownloadEvent) => void): Promise<void> {
  if (installing) throw new InstallBusyError()
  installing = true
  try {
    await update.downloadAndInstall(onEvent)
  } finally {
    installing = false
  }
}

/** Whether an install is running now. */
export function isInstalling(): boolean {
  return installing
}
