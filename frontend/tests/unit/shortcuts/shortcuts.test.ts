import { describe, expect, it } from 'vitest'
import { buildShortcutLabels, SHORTCUT_LABELS } from '@/shortcuts'

describe('SHORTCUT_LABELS', () => {
  it('reads the Windows words elsewhere than on a Mac', () => {
    for (const platform of ['Win32', 'Linux x86_64', undefined]) {
      const l = buildShortcutLabels(platform)
      expect(l).toMatchObject({
        isMac: false,
        mod: 'Ctrl',
        save: 'Ctrl + S',
        slash: 'Ctrl + /',
        backslash: 'Ctrl + \\',
        redo: 'Ctrl + Shift + Z',
        modEnter: 'Ctrl + Enter',
        modEnterSend: 'Ctrl + Enter 发送',
      })
    }
  })

  it('uses the Mac symbols when the platform text contains "mac" in any case', () => {
    for (const platform of ['MacIntel', 'macOS', 'iPhone; MAC']) {
      const l = buildShortcutLabels(platform)
      expect([l.isMac, l.save, l.redo, l.modEnterSend, l.alt]).toEqual([true, '⌘ + S', '⌘ + ⇧ + Z', '⌘ + ↵ 发送', '⌥'])
    }
  })

  it('is computed once and cannot be changed', () => {
    expect(Object.isFrozen(SHORTCUT_LABELS)).toBe(true)
    expect([SHORTCUT_LABELS.bold, SHORTCUT_LABELS.k]).toEqual([`${SHORTCUT_LABELS.mod} + B`, `${SHORTCUT_LABELS.mod} + K`])
  })
})
