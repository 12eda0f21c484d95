import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { BRIDGE_NAME, installDragRegions } from '@/shell'

type Bridge = { label: string; invoke: ReturnType<typeof vi.fn> }

function installFakeShell(label: string, fail = false): Bridge {
  const bridge = {
    label,
    invoke: vi.fn(async (command: string) => {
      if (fail) throw new Error(`${command} refused`)
      return null
    }),
  }
  ;(window as unknown as Record<string, unknown>)[BRIDGE_NAME] = bridge
  return bridge
}

function press(target: Element, button = 0): MouseEvent {
  const event = new MouseEvent('mousedown', { button, bubbles: true, cancelable: true })
  target.dispatchEvent(event)
  return event
}

let uninstall: () => void
let bar: HTMLElement
let grip: HTMLElement
let outside: HTMLElement

beforeEach(() => {
  document.body.innerHTML = '<div class="minimal-drag-bar"><span class="grip"></span></div><p class="text">正文</p>'
  bar = document.querySelector('.minimal-drag-bar')!
  grip = document.querySelector('.grip')!
  outside = document.querySelector('.text')!
  uninstall = installDragRegions()
})
afterEach(() => {
  uninstall()
  delete (window as unknown as Record<string, unknown>)[BRIDGE_NAME]
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

describe('drag regions', () => {
  it('starts a window move for a primary press on the bar or inside it, in the window the page runs in', () => {
    const shell = installFakeShell('main')
    const event = press(bar)
    press(grip)
    expect(shell.invoke.mock.calls).toEqual([
      ['plugin:window|start_dragging', { label: 'main' }, undefined],
      ['plugin:window|start_dragging', { label: 'main' }, undefined],
    ])
    // No text selection starts under the pointer while the system moves the window.
    expect(event.defaultPrevented).toBe(true)
  })

  it.each([
    ['a right press on the bar', () => press(bar, 2)],
    ['a middle press on the bar', () => press(bar, 1)],
    ['a primary press outside it', () => press(outside)],
  ])('leaves the window alone for %s', (_name, act) => {
    const shell = installFakeShell('main')
    const event = act()
    expect(shell.invoke).not.toHaveBeenCalled()
    expect(event.defaultPrevented).toBe(false)
  })

  it('does nothing in a plain browser and only warns when the shell refuses', async () => {
    expect(() => press(bar)).not.toThrow()

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const shell = installFakeShell('overlay', true)
    press(bar)
    await vi.waitFor(() => expect(warn).toHaveBeenCalledOnce())
    expect(shell.invoke).toHaveBeenCalledWith('plugin:window|start_dragging', { label: 'overlay' }, undefined)
  })

  it('stops listening once removed', () => {
    const shell = installFakeShell('main')
    uninstall()
    press(bar)
    expect(shell.invoke).not.toHaveBeenCalled()
    uninstall = () => undefined
  })
})
