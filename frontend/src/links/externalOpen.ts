import { DEV_TEST_HOST, PUBLIC_SITE_BASE } from '@/config'
import type { ToastService } from '@/services/toast'
import { openUrl } from '@/shell'

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')

/** The address as the service meant it: trimmed, with "https://" in front when it has no http(s) scheme. */
export function normalizeAddress(raw: string): string {
  const trimmed = raw.trim()
  return /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`
}

/**
 * Addresses on the service's test host or on 127.0.0.1 open on the public site instead. The host must be
 * the whole host, so "127.0.0.1.evil.example" keeps its own.
 */
export function rewriteDevAddress(address: string, testHost = DEV_TEST_HOST, publicBase = PUBLIC_SITE_BASE): string {
  const hosts = [testHost, '127.0.0.1'].filter(Boolean).map(escapeRegExp).join('|')
  const pattern = new RegExp(`^https?://(${hosts})(:\\d+)?(?=[/?#]|$)`, 'i')
  return address.replace(pattern, publicBase.replace(/\/+$/, ''))
}

/** The address when it parses as an http(s) URL, else null; a service address is used only then. */
export function webAddress(raw: string | null | undefined): string | null {
  const trimmed = (raw ?? '').trim()
  if (!trimmed) return null
  try {
    const url = new URL(trimmed)
    return url.protocol === 'http:' || url.protocol === 'https:' ? trimmed : null
  } catch {
    return null
  }
}

export interface ExternalOpenDeps {
  toast: ToastService
  open?: (url: string) => Promise<void>
  copy?: (text: string) => Promise<void>
}

const copyToClipboard = async (text: string) => {
  if (!navigator.clipboard) throw new Error('clipboard unavailable')
  await navigator.clipboard.writeText(text)
}

/**
 * Opens an address in the system browser (a new tab without the shell). When that fails the address goes to
 * the clipboard with a note; when copying fails too, the author is told where to go.
 */
export async function openExternally(raw: string, deps: ExternalOpenDeps): Promise<void> {
  const address = rewriteDevAddress(normalizeAddress(raw))
  const open = deps.open ?? openUrl
  const copy = deps.copy ?? copyToClipboard
  try {
    // Only a real web address reaches the opener; anything else is handled like a failed open.
    if (!webAddress(address)) throw new Error(`not a web address: ${address}`)
    await open(address)
    return
  } catch (error) {
    console.warn('[opener] failed', error)
  }
  try {
    await copy(address)
    deps.toast.info('已复制链接，可粘贴到浏览器打开')
  } catch {
    deps.toast.warning(`无法打开链接，请手动访问：${address}`)
  }
}
