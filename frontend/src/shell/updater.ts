import { invoke, openChannel } from './bridge'

/** What the download reports, in order: one Started, any number of Progress, one Finished. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength?: number | null } }
  | { event: 'Finished'; data?: Record<string, never> }

/** A newer signed package the shell found; `downloadAndInstall` verifies it before it replaces the program. */
export interface Update {
  rid: number
  /** Without a leading "v". */
  version: string
  currentVersion: string
  date: string | null
  body: string
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>
}

interface CheckAnswer {
  rid: number
  version: string
  currentVersion: string
  date?: string | null
  body?: string | null
}

function isEvent(value: unknown): value is DownloadEvent {
  const name = (value as { event?: unknown } | null)?.event
  return name === 'Started' || name === 'Progress' || name === 'Finished'
}

/** Asks the shell's updater; null when no newer package exists. Rejects outside the shell. */
export async function checkUpdate(): Promise<Update | null> {
  const answer = await invoke<CheckAnswer | null>('plugin:updater|check')
  if (!answer) return null
  return {
    rid: answer.rid,
    version: String(answer.version),
    currentVersion: String(answer.currentVersion),
    date: answer.date ?? null,
    body: typeof answer.body === 'string' ? answer.body : '',
    async downloadAndInstall(onEvent) {
      const channel = openChannel((value) => {
        if (isEvent(value)) onEvent?.(value)
      })
      try {
        await invoke('plugin:updater|download_and_install', { rid: answer.rid, onEvent: channel.id })
      } finally {
        channel.close()
      }
    },
  }
}
