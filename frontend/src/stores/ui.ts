import { defineStore } from 'pinia'
import { ref } from 'vue'
import { currentWindow, currentWindowLabel, hasShell, type ShellWindow, type SizedValue } from '@/shell'
import { storageGetJson, storageRemove, storageSet } from '@/storage'

export const MINIMAL_SIZE = { width: 320, height: 240 } as const
export const DEFAULT_RESTORE_SIZE = { width: 1280, height: 800 } as const

/** The size to give back survives a reload, so a reload in minimal mode can still restore the window. */
export function minimalRestoreKey(label: string): string {
  return `quillora_minimal_restore_${label}`
}

interface RestoreRecord {
  size: SizedValue | null
}

export function clampOpacity(value: number): number {
  if (!Number.isFinite(value)) return 1
  return Math.min(1, Math.max(0.4, value))
}

function applyOpacity(value: number | null): void {
  const root = document.documentElement
  if (value === null) root.style.removeProperty('--minimal-opacity')
  else root.style.setProperty('--minimal-opacity', String(value))
  document.querySelectorAll<HTMLElement>('.editor-body').forEach((el) => {
    if (value === null) el.style.removeProperty('opacity')
    else el.style.opacity = String(value)
  })
}

/** How far a size the window manager applied may differ from the one asked for (frame rounding). */
const SIZE_SLACK_PX = 4
const SIZE_TRIES = 3
/** A window manager that keeps the size sends no resize; this long without one counts as an answer. */
const RESIZE_ANSWER_MS = 400

/** Resolves at the page's next resize, or once the window manager has had its time to answer. */
function nextResize(): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer)
      window.removeEventListener('resize', done)
      resolve()
    }
    const timer = setTimeout(done, RESIZE_ANSWER_MS)
    window.addEventListener('resize', done)
  })
}

/**
 * Asks for the size until the window has it. Under load the window manager may answer the frame
 * coming back after the size request and leave the window at its minimum: the author would get a
 * window whose chapter tree has folded away.
 */
async function resizeUntilHeld(win: ShellWindow, wanted: SizedValue): Promise<void> {
  const scale = wanted.unit === 'physical' ? 1 : await win.scaleFactor()
  const target = { width: Math.round(wanted.width * scale), height: Math.round(wanted.height * scale) }
  for (let attempt = 1; ; attempt++) {
    const resized = nextResize()
    await win.setSize(wanted)
    await resized
    const now = await win.innerSize()
    const held = Math.abs(now.width - target.width) <= SIZE_SLACK_PX && Math.abs(now.height - target.height) <= SIZE_SLACK_PX
    if (held || attempt === SIZE_TRIES) return
  }
}

async function restoreWindow(size: SizedValue | null): Promise<void> {
  const win = currentWindow()
  try {
    await win.setAlwaysOnTop(false)
    await win.setDecorations(true)
    await resizeUntilHeld(win, size ?? { ...DEFAULT_RESTORE_SIZE, unit: 'logical' })
  } catch (error) {
    console.warn('minimal mode: restoring the window failed', error)
  }
}

export const useUiStore = defineStore('ui', () => {
  const focusMode = ref(false)
  const minimalMode = ref(false)
  const minimalOpacity = ref(1)
  // Set by the editor page when even a folded tree leaves its text column too narrow.
  const sidebarIcons = ref(false)
  let rememberedSize: SizedValue | null = null
  let switching: Promise<void> = Promise.resolve()

  function toggleFocus(): void {
    focusMode.value = !focusMode.value
  }

  // Entering and leaving run one after another, so a quick double switch cannot interleave window steps.
  function serial(task: () => Promise<void>): Promise<void> {
    switching = switching.then(task, task)
    return switching
  }

  function enterMinimal(): Promise<void> {
    return serial(async () => {
      if (minimalMode.value) return
      if (hasShell()) {
        const win = currentWindow()
        try {
          // The inner size is what set_size sets; remembering the outer size would grow the window each round trip.
          const inner = await win.innerSize()
          rememberedSize = { width: inner.width, height: inner.height, unit: 'physical' }
          storageSet(minimalRestoreKey(win.label), JSON.stringify({ size: rememberedSize } satisfies RestoreRecord))
          await win.setSize({ ...MINIMAL_SIZE, unit: 'logical' })
          await win.setAlwaysOnTop(true)
          await win.setDecorations(false)
          await win.setResizable(true)
        } catch (error) {
          console.warn('minimal mode: window change failed', error)
        }
      }
      minimalMode.value = true
      document.body.classList.add('minimal-mode')
      document.documentElement.style.setProperty('--minimal-opacity', String(minimalOpacity.value))
    })
  }

  function exitMinimal(): Promise<void> {
    return serial(async () => {
      if (!minimalMode.value) return
      if (hasShell()) {
        const size = rememberedSize
        rememberedSize = null
        storageRemove(minimalRestoreKey(currentWindowLabel()))
        await restoreWindow(size)
      }
      minimalMode.value = false
      minimalOpacity.value = 1
      document.body.classList.remove('minimal-mode')
      applyOpacity(null)
    })
  }

  function setMinimalOpacity(value: number): void {
    const clamped = clampOpacity(value)
    minimalOpacity.value = clamped
    applyOpacity(clamped)
  }

  /** After a reload the page is out of minimal mode; give the window back what minimal mode took. */
  function restoreAfterReload(): Promise<void> {
    return serial(async () => {
      if (minimalMode.value || !hasShell()) return
      const key = minimalRestoreKey(currentWindowLabel())
      const record = storageGetJson<RestoreRecord>(key)
      if (!record) return
      storageRemove(key)
      await restoreWindow(record.size ?? null)
    })
  }

  function setSidebarIcons(iconsOnly: boolean): void {
    sidebarIcons.value = iconsOnly
  }

  return { focusMode, minimalMode, minimalOpacity, sidebarIcons, setSidebarIcons, toggleFocus, enterMinimal, exitMinimal, setMinimalOpacity, restoreAfterReload }
})
