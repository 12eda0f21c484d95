import { beforeEach, describe, expect, it, vi } from 'vitest'
import { ShellUnavailableError } from '@/shell'
import type { DialogService, RichDialogEnd, RichDialogOptions } from '@/services/dialog'
import { LAST_SEEN_VERSION_KEY, showReleaseNotes } from '@/update'

function dialogs(end: RichDialogEnd) {
  const shown: RichDialogOptions[] = []
  const service: DialogService = {
    confirm: async () => false,
    alert: async () => undefined,
    choose: async () => null,
    rich: async (options) => (shown.push(options), end),
  }
  return { service, shown }
}

function notes(version: string, changelog: string | undefined, status = 200) {
  const requests: { url: string; init?: RequestInit }[] = []
  const fetchFake = (async (url: string, init?: RequestInit) => {
    requests.push({ url, init })
    return new Response(JSON.stringify({ code: 200, data: { macos: { version, changelog }, windows: { version: '9.9.9' } } }), { status })
  }) as unknown as typeof fetch
  return { fetch: fetchFake, requests }
}

beforeEach(() => {
  localStorage.clear()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

describe('showReleaseNotes', () => {
  it('shows the running version once, stored when closed by its button or its close mark', async () => {
    for (const end of ['positive', 'closed'] as const) {
      localStorage.clear()
      const d = dialogs(end)
      const n = notes('0.42.4', '新增：统计页\n修复：崩溃')
      await showReleaseNotes(d.service, { version: async () => '0.42.4', fetch: n.fetch })
      expect(d.shown).toHaveLength(1)
      expect(d.shown[0].positiveText).toBe('知道了')
      expect(n.requests[0].url).toMatch(/\/api\/desktop\/release-notes$/)
      expect(new Headers(n.requests[0].init?.headers).get('Authorization')).toBeNull()
      expect(localStorage.getItem(LAST_SEEN_VERSION_KEY)).toBe('0.42.4')
      await showReleaseNotes(d.service, { version: async () => '0.42.4', fetch: n.fetch })
      expect(d.shown).toHaveLength(1)
    }
    // A new version whose notes exist shows again.
    const d = dialogs('positive')
    await showReleaseNotes(d.service, { version: async () => '0.43.0', fetch: notes('0.43.0', '优化：启动').fetch })
    expect(d.shown).toHaveLength(1)
  })

  it('shows and stores nothing for notes of another version, without a changelog, or on an error', async () => {
    const cases = [notes('0.42.3', '新增：x'), notes('0.42.4', undefined), notes('0.42.4', '新增：x', 500)]
    for (const n of cases) {
      const d = dialogs('positive')
      await showReleaseNotes(d.service, { version: async () => '0.42.4', fetch: n.fetch })
      expect(d.shown).toEqual([])
      expect(localStorage.getItem(LAST_SEEN_VERSION_KEY)).toBeNull()
    }
    const d = dialogs('positive')
    await showReleaseNotes(d.service, { version: () => Promise.reject(new ShellUnavailableError()), fetch: notes('0.42.4', 'x').fetch })
    expect(d.shown).toEqual([])
  })

  it('does not store the version when the dialog goes away with its page', async () => {
    const d = dialogs('dismissed')
    await showReleaseNotes(d.service, { version: async () => '0.42.4', fetch: notes('0.42.4', '新增：x').fetch })
    expect(d.shown).toHaveLength(1)
    expect(localStorage.getItem(LAST_SEEN_VERSION_KEY)).toBeNull()
  })
})
