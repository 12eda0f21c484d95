import { h } from 'vue'
import { getApiBase } from '@/config'
import { getVersion } from '@/shell/app'
import type { DialogService } from '@/services/dialog'
import { storageGet, storageSet } from '@/storage'
import { groupChangelog, type ChangelogGroup } from './changelog'

export const LAST_SEEN_VERSION_KEY = 'quillora_last_seen_version'
export const RELEASE_NOTES_DELAY_MS = 2000

export interface ReleaseNotesDeps {
  version: () => Promise<string>
  fetch: typeof fetch
}

const shellDeps: ReleaseNotesDeps = { version: getVersion, fetch: (...args) => fetch(...args) }

interface PlatformNotes {
  version?: unknown
  changelog?: unknown
}

function renderTitle(version: string) {
  return h('span', { class: 'release-notes-title', style: { fontFamily: 'var(--font-serif)' } }, [
    '本次更新 ',
    h(
      'span',
      {
        class: 'release-notes-version',
        style: {
          background: 'linear-gradient(135deg, var(--brand-primary), #FF6B9D)',
          WebkitBackgroundClip: 'text',
          backgroundClip: 'text',
          color: 'transparent',
        },
      },
      `v${version}`,
    ),
  ])
}

// Every line is text: release notes never become markup.
function renderGroups(groups: ChangelogGroup[]) {
  return h(
    'div',
    { class: 'release-notes', style: { maxHeight: '360px', overflowY: 'auto', paddingRight: '4px' } },
    groups.map((g, i) =>
      h('div', { class: `release-notes-group group-${g.key}`, style: { marginTop: i ? '16px' : '0' } }, [
        h(
          'span',
          {
            class: 'release-notes-pill',
            style: {
              display: 'inline-block',
              background: g.background,
              color: g.color,
              fontSize: '11px',
              fontWeight: '700',
              padding: '3px 10px',
              borderRadius: '999px',
              marginBottom: '8px',
              letterSpacing: '0.5px',
            },
          },
          g.title,
        ),
        h(
          'ul',
          { style: { margin: '0', paddingLeft: '22px', fontSize: '13px', lineHeight: '1.9', color: 'var(--text-secondary)' } },
          g.items.map((item) => h('li', { style: { marginBottom: '4px' } }, item)),
        ),
      ]),
    ),
  )
}

export async function showReleaseNotes(dialogs: DialogService, deps: ReleaseNotesDeps = shellDeps): Promise<void> {
  try {
    if (!dialogs.rich) return
    const version = await deps.version()
    if (!version || version === storageGet(LAST_SEEN_VERSION_KEY)) return
    const res = await deps.fetch(`${getApiBase()}/api/desktop/release-notes`, { headers: { Accept: 'application/json' } })
    if (!res.ok) return
    const body = (await res.json()) as { data?: Record<string, PlatformNotes> | null } | null
    const notes = body?.data?.macos
    if (!notes || typeof notes.changelog !== 'string' || !notes.changelog || String(notes.version ?? '') !== version) return
    const groups = groupChangelog(notes.changelog)
    const end = await dialogs.rich({
      kind: 'success',
      title: () => renderTitle(version),
      content: () => renderGroups(groups),
      positiveText: '知道了',
    })
    if (end === 'positive' || end === 'closed') storageSet(LAST_SEEN_VERSION_KEY, version)
  } catch (error) {
    console.warn('[update] release notes:', error)
  }
}

let scheduled = false

/** Once per page load: the notes 2 s after the first call. */
export function scheduleReleaseNotes(dialogs: DialogService, deps: ReleaseNotesDeps = shellDeps): void {
  if (scheduled) return
  scheduled = true
  setTimeout(() => void showReleaseNotes(dialogs, deps), RELEASE_NOTES_DELAY_MS)
}

export function resetReleaseNotesSchedule(): void {
  scheduled = false
}
