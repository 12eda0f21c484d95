import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { BRIDGE_NAME } from '@/shell'
import { minimalRestoreKey, useUiStore } from '@/stores/ui'

interface Call {
  command: string
  args: Record<string, unknown>
}

/**
 * A shell bridge that records window calls; a window whose inner and outer sizes differ, at 150 %.
 * Its window manager applies a size with a resize of the page, and leaves the window at its
 * minimum for the first `ignoredSizes` size requests.
 */
function installFakeShell(options: { failOn?: string; ignoredSizes?: number } = {}) {
  const calls: Call[] = []
  const size = { inner: { width: 1500, height: 1050 }, outer: { width: 1520, height: 1110 } }
  let ignored = 0
  const bridge = {
    label: 'main',
    async invoke(command: string, args: Record<string, unknown> = {}) {
      calls.push({ command, args })
      if (options.failOn && command.endsWith(options.failOn)) throw new Error(`${command} failed`)
      if (command === 'plugin:window|set_size') {
        const value = args.value as { type: string; width: number; height: number }
        const scale = value.type === 'Physical' ? 1 : 1.5
        const small = value.width === 320
        if (!small && ignored < (options.ignoredSizes ?? 0)) {
          ignored++
          size.inner = { width: 1440, height: 918 }
        } else {
          size.inner = { width: Math.round(value.width * scale), height: Math.round(value.height * scale) }
        }
        window.dispatchEvent(new Event('resize'))
      }
      if (command === 'plugin:window|inner_size') return size.inner
      if (command === 'plugin:window|outer_size') return size.outer
      if (command === 'plugin:window|scale_factor') return 1.5
      return null
    },
  }
  ;(window as unknown as Record<string, unknown>)[BRIDGE_NAME] = bridge
  return { calls, ops: () => calls.map((c) => c.command.replace('plugin:window|', '')), inner: async () => size.inner }
}

beforeEach(() => {
  setActivePinia(createPinia())
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})
afterEach(() => {
  delete (window as unknown as Record<string, unknown>)[BRIDGE_NAME]
  document.body.className = ''
  document.documentElement.removeAttribute('style')
  localStorage.clear()
  vi.restoreAllMocks()
})

describe('store ui: minimal mode', () => {
  it('shrinks the window and gives back exactly the inner size it had', async () => {
    const shell = installFakeShell()
    const ui = useUiStore()
    await ui.enterMinimal()
    expect(ui.minimalMode).toBe(true)
    expect(document.body.classList.contains('minimal-mode')).toBe(true)
    expect(shell.ops()).toEqual(['inner_size', 'set_size', 'set_always_on_top', 'set_decorations', 'set_resizable'])
    expect(shell.calls[1]!.args.value).toEqual({ type: 'Logical', width: 320, height: 240 })
    expect(shell.calls[2]!.args.value).toBe(true)
    expect(shell.calls[3]!.args.value).toBe(false)

    // Entering again keeps the first remembered size.
    await ui.enterMinimal()
    expect(shell.calls).toHaveLength(5)

    await ui.exitMinimal()
    expect(shell.ops().slice(5)).toEqual(['set_always_on_top', 'set_decorations', 'set_size', 'inner_size'])
    expect(shell.calls[7]!.args.value).toEqual({ type: 'Physical', width: 1500, height: 1050 })
    expect(ui.minimalMode).toBe(false)
    expect(document.body.classList.contains('minimal-mode')).toBe(false)
  })

  it.each([
    { ignoredSizes: 1, sizeRequests: 2, width: 1500 },
    { ignoredSizes: 2, sizeRequests: 3, width: 1500 },
    // A window manager that never gives the size: three asks, then the page still leaves minimal mode.
    { ignoredSizes: 5, sizeRequests: 3, width: 1440 },
  ])('asks for the size again while the window manager has left the window at its minimum ($ignoredSizes ignored)', async ({ ignoredSizes, sizeRequests, width }) => {
    const shell = installFakeShell({ ignoredSizes })
    const ui = useUiStore()
    await ui.enterMinimal()
    shell.calls.length = 0
    await ui.exitMinimal()
    expect(shell.ops().filter((op) => op === 'set_size')).toHaveLength(sizeRequests)
    expect((await shell.inner()).width).toBe(width)
    expect(ui.minimalMode).toBe(false)
  })

  it('falls back to 1280 x 800 when the entry could not read the size, and still switches the page', async () => {
    const shell = installFakeShell({ failOn: 'inner_size' })
    const ui = useUiStore()
    await ui.enterMinimal()
    expect(ui.minimalMode).toBe(true)
    expect(shell.ops()).toEqual(['inner_size'])
    await ui.exitMinimal()
    expect(shell.calls.filter((c) => c.command.endsWith('set_size')).at(-1)!.args.value).toEqual({ type: 'Logical', width: 1280, height: 800 })
  })

  it('skips every window step without the shell', async () => {
    const ui = useUiStore()
    await ui.enterMinimal()
    expect(ui.minimalMode).toBe(true)
    await ui.exitMinimal()
    expect(ui.minimalMode).toBe(false)
  })

  it('clamps the opacity and resets it on leaving', async () => {
    const ui = useUiStore()
    const body = document.createElement('div')
    body.className = 'editor-body'
    document.body.append(body)
    await ui.enterMinimal()
    ui.setMinimalOpacity(0.1)
    expect(ui.minimalOpacity).toBe(0.4)
    expect(body.style.opacity).toBe('0.4')
    ui.setMinimalOpacity(2)
    expect(ui.minimalOpacity).toBe(1)
    ui.setMinimalOpacity(0.65)
    expect(document.documentElement.style.getPropertyValue('--minimal-opacity')).toBe('0.65')
    await ui.exitMinimal()
    expect(ui.minimalOpacity).toBe(1)
    expect(body.style.opacity).toBe('')
    expect(document.documentElement.style.getPropertyValue('--minimal-opacity')).toBe('')
    body.remove()
  })

  it('restores the window after a reload that happened in minimal mode', async () => {
    const shell = installFakeShell()
    await useUiStore().enterMinimal()
    expect(localStorage.getItem(minimalRestoreKey('main'))).not.toBeNull()

    // A new page load: fresh stores, the window still small.
    setActivePinia(createPinia())
    shell.calls.length = 0
    await useUiStore().restoreAfterReload()
    expect(shell.ops()).toEqual(['set_always_on_top', 'set_decorations', 'set_size', 'inner_size'])
    expect(shell.calls[2]!.args.value).toEqual({ type: 'Physical', width: 1500, height: 1050 })
    expect(localStorage.getItem(minimalRestoreKey('main'))).toBeNull()

    shell.calls.length = 0
    await useUiStore().restoreAfterReload()
    expect(shell.calls).toHaveLength(0)
  })

  it('toggles focus mode on its own', () => {
    const ui = useUiStore()
    ui.toggleFocus()
    expect(ui.focusMode).toBe(true)
    expect(ui.minimalMode).toBe(false)
    ui.toggleFocus()
    expect(ui.focusMode).toBe(false)
  })
})
