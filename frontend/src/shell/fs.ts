import { invoke } from './bridge'

/** Writes bytes to a path the file-system scope allows (a picked file, or below Documents, Downloads, Desktop). */
export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await invoke('plugin:fs|write_file', { path }, data)
}

export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke('plugin:fs|write_text_file', { path, contents })
}
