import { describe, expect, it, vi } from 'vitest'
import { handleEditorKey, type EditorKeyTargets } from '@/editor/keys'
import type { InlineAiStage } from '@/editor/pageOps'

function targets(state: { stage?: InlineAiStage; flyout?: boolean; continuing?: boolean; minimal?: boolean } = {}) {
  const calls: string[] = []
  const t: EditorKeyTargets = {
    save: () => calls.push('save'),
    toggleFocus: () => calls.push('focus'),
    expandDock: () => calls.push('dock'),
    minimalMode: () => !!state.minimal,
    exitMinimal: () => {
      calls.push('exitMinimal')
      state.minimal = false
    },
    hooks: {
      openInlineAi: () => calls.push('openInlineAi'),
      closeInlineAi: () => {
        calls.push('closeInlineAi')
        state.stage = 'closed'
      },
      acceptInlineAi: () => calls.push('acceptInlineAi'),
      inlineAiStage: () => state.stage ?? 'closed',
      continueWritingRuns: () => !!state.continuing,
      stopContinueWriting: () => {
        calls.push('stopContinueWriting')
        state.continuing = false
      },
      closeDockFlyout: () => {
        const was = !!state.flyout
        if (was) calls.push('closeFlyout')
        state.flyout = false
        return was
      },
    },
  }
  return { t, calls }
}

const key = (init: KeyboardEventInit & { keyCode?: number }) => {
  const e = new KeyboardEvent('keydown', { cancelable: true, ...init })
  if (init.keyCode !== undefined) Object.defineProperty(e, 'keyCode', { value: init.keyCode })
  return e
}

describe('editor keys', () => {
  it.each<[string, KeyboardEventInit & { keyCode?: number }, string[]]>([
    ['Ctrl+S saves', { key: 's', ctrlKey: true }, ['save']],
    ['Cmd+S saves', { key: 's', metaKey: true }, ['save']],
    ['Ctrl+S with Caps Lock ("S" without Shift) saves', { key: 'S', ctrlKey: true }, ['save']],
    ['Ctrl+Shift+S does not save', { key: 'S', ctrlKey: true, shiftKey: true }, []],
    ['plain s does nothing', { key: 's' }, []],
    ['Ctrl+\\ toggles focus mode', { key: '\\', ctrlKey: true }, ['focus']],
    ['Ctrl+/ opens the dock', { key: '/', ctrlKey: true }, ['dock']],
    ['Ctrl+K opens inline AI', { key: 'K', ctrlKey: true }, ['openInlineAi']],
    ['Ctrl+k opens inline AI', { key: 'k', ctrlKey: true }, ['openInlineAi']],
    ['a composing Ctrl+S is the IME’s', { key: 's', ctrlKey: true, isComposing: true }, []],
    ['keyCode 229 is the IME’s', { key: 'Escape', keyCode: 229 }, []],
    ['Escape with nothing open does nothing', { key: 'Escape' }, []],
  ])('%s', (_name, init, expected) => {
    const { t, calls } = targets()
    const e = key(init)
    const taken = handleEditorKey(e, t)
    expect(calls).toEqual(expected)
    expect(e.defaultPrevented).toBe(expected.length > 0)
    expect(taken).toBe(expected.length > 0)
  })

  it('one Escape does one thing: popup, then flyout, then continuation, then minimal mode', () => {
    const { t, calls } = targets({ stage: 'idle', flyout: true, continuing: true, minimal: true })
    for (let i = 0; i < 5; i++) handleEditorKey(key({ key: 'Escape' }), t)
    expect(calls).toEqual(['closeInlineAi', 'closeFlyout', 'stopContinueWriting', 'exitMinimal'])
  })

  it.each<[InlineAiStage, string[]]>([
    ['preview', ['acceptInlineAi']],
    ['idle', []],
    ['loading', []],
    ['closed', []],
  ])('Enter with the popup %s', (stage, expected) => {
    const { t, calls } = targets({ stage })
    handleEditorKey(key({ key: 'Enter' }), t)
    expect(calls).toEqual(expected)
  })

  it('a missing hook makes its step a no-op', () => {
    const t = { ...targets().t, hooks: {} }
    const e = key({ key: 'k', ctrlKey: true })
    expect(() => handleEditorKey(e, t)).not.toThrow()
    expect(handleEditorKey(key({ key: 'Escape' }), t)).toBe(false)
    const exit = vi.fn()
    expect(handleEditorKey(key({ key: 'Escape' }), { ...t, minimalMode: () => true, exitMinimal: exit })).toBe(true)
    expect(exit).toHaveBeenCalledOnce()
  })
})
