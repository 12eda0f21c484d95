import { invoke } from './bridge'

export interface DialogFilter {
  name: string
  extensions: string[]
}

export interface SaveDialogOptions {
  title?: string
  /** A file name, or a path whose folder the dialog opens in. */
  defaultPath?: string
  filters?: DialogFilter[]
}

export interface OpenDialogOptions extends SaveDialogOptions {
  multiple?: boolean
  directory?: boolean
}

/** The native save dialog; resolves with the picked path, or null when the author cancels. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options })
}

/** The native open dialog; one path, several, or null when cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options })
}
