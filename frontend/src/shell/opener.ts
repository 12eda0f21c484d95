import { hasShell, invoke } from './bridge'

/** Opens an http(s), mailto or tel address in the system's default handler; a new tab outside the shell. */
export async function openUrl(url: string): Promise<void> {
  if (!hasShell()) {
    window.open(url, '_blank', 'noopener,noreferrer')
    return
  }
  await invoke('plugin:opener|open_url', { url })
}

/** The shell plugin's open, which links with target "_blank" go through. */
export async function shellOpen(url: string): Promise<void> {
  await invoke('plugin:shell|open', { path: url })
}
