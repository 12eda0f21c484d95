/** Key labels for every keyboard hint: the Mac symbols on a Mac, the Windows words elsewhere. */
export interface ShortcutLabels {
  readonly isMac: boolean
  readonly mod: string
  readonly shift: string
  readonly alt: string
  readonly enter: string
  readonly save: string
  readonly bold: string
  readonly italic: string
  readonly undo: string
  readonly cut: string
  readonly copy: string
  readonly paste: string
  readonly k: string
  readonly slash: string
  readonly backslash: string
  readonly redo: string
  readonly modEnter: string
  readonly modEnterSend: string
}

export function buildShortcutLabels(platform: string | undefined): ShortcutLabels {
  const isMac = typeof platform === 'string' && platform.toLowerCase().includes('mac')
  const mod = isMac ? '⌘' : 'Ctrl'
  const shift = isMac ? '⇧' : 'Shift'
  const alt = isMac ? '⌥' : 'Alt'
  const enter = isMac ? '↵' : 'Enter'
  const combo = (...keys: string[]) => keys.join(' + ')
  return Object.freeze({
    isMac,
    mod,
    shift,
    alt,
    enter,
    save: combo(mod, 'S'),
    bold: combo(mod, 'B'),
    italic: combo(mod, 'I'),
    undo: combo(mod, 'Z'),
    cut: combo(mod, 'X'),
    copy: combo(mod, 'C'),
    paste: combo(mod, 'V'),
    k: combo(mod, 'K'),
    slash: combo(mod, '/'),
    backslash: combo(mod, '\\'),
    redo: combo(mod, shift, 'Z'),
    modEnter: combo(mod, enter),
    modEnterSend: `${combo(mod, enter)} 发送`,
  })
}

export const SHORTCUT_LABELS: ShortcutLabels = buildShortcutLabels(
  typeof navigator === 'undefined' ? undefined : navigator.platform,
)
