import { afterEach, describe, expect, it } from 'vitest'
import { LOCAL_ERROR_TEXT } from '@/http'
import { BRIDGE_NAME, checkUpdate, type DownloadEvent } from '@/shell'

/** A bridge whose download sends its events through the page channel it was given, as the shell does. */
function installBridge(answer: unknown, events: unknown[]) {
  const receivers = new Map<number, (value: unknown) => void>()
  const calls: { command: string; args: Record<string, unknown> }[] = []
  let next = 1
  const bridge = {
    label: 'main',
    channel: (fn: (value: unknown) => void) => (receivers.set(next, fn), next++),
    closeChannel: (id: number) => void receivers.delete(id),
    async invoke(command: string, args: Record<string, unknown> = {}) {
      calls.push({ command, args })
      if (command === 'plugin:updater|check') return answer
      if (command === 'plugin:updater|download_and_install') {
        for (const e of events) receivers.get(args.onEvent as number)?.(e)
        return null
      }
      throw new Error(`unexpected ${command}`)
    },
  }
  Object.defineProperty(window, BRIDGE_NAME, { value: bridge, configurable: true })
  return { calls, receivers }
}

afterEach(() => {
  delete (window as unknown as Record<string, unknown>)[BRIDGE_NAME]
})

describe('checkUpdate', () => {
  it('answers null when the shell finds nothing newer, and rejects outside the shell', async () => {
    installBridge(null, [])
    expect(await checkUpdate()).toBeNull()
    delete (window as unknown as Record<string, unknown>)[BRIDGE_NAME]
    await expect(checkUpdate()).rejects.toThrow(LOCAL_ERROR_TEXT.outsideDesktop)
  })

  it('relays the download events of its own channel and closes it afterwards', async () => {
    const shell = installBridge({ rid: 7, version: '0.43.0', currentVersion: '0.42.4', body: null }, [
      { event: 'Started', data: { contentLength: null } },
      { event: 'Bogus' },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Finished', data: {} },
    ])
    const update = await checkUpdate()
    expect(update).toMatchObject({ rid: 7, version: '0.43.0', body: '' })
    const seen: DownloadEvent[] = []
    await update!.downloadAndInstall((e) => seen.push(e))
    expect(seen.map((e) => e.event)).toEqual(['Started', 'Progress', 'Finished'])
    const install = shell.calls.find((c) => c.command === 'plugin:updater|download_and_install')!
    expect(install.args).toEqual({ rid: 7, onEvent: 1 })
    expect(shell.receivers.size).toBe(0)
  })
})
