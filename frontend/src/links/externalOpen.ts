import { DEV_TEST_HOST, PUBLIC_SITE_BASE } from '@/config'
import type { ToastService } from '@/services/toast'
import { openUrl } from '@/shell'

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')

/** Said when an address is no web address: nothing is opened or copied. */
export const LINK_REFUSED_TEXT = '链接无法打开'

/** A scheme of its own ("mailto:", "javascript:", "quillora-evil://"); "host:8080" is a host and port, not a scheme. */
const OWN_SCHEME = /^[a-z][a-z0-9+.-]*:(?!\d)/i

/**
 * The address as the service meant it, or null when it is no web address: trimmed, "https://" in
 * front of a bare host, and only what then parses as an http(s) URL with a host. Any other scheme
 * is refused rather than rewritten into a web address.
 */
export function normalizeAddress(raw: string | null | undefined): string | null {
  const trimmed = (raw ?? '').trim()
  if (!trimmed) return null
  const hasWebScheme = /^https?:\/\//i.test(trimmed)
  if (!hasWebScheme && OWN_SCHEME.test(trimmed)) return null
  const address = hasWebScheme ? trimmed : `https://${trimmed}`
  return parsesAsWeb(address) ? address : null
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
  return /^https?:\/\//i.test(trimmed) && parsesAsWeb(trimmed) ? trimmed : null
}

function parsesAsWeb(address: string): boolean {
  try {
    const url = new URL(address)
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== ''
  } catch {
    return false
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
 * the clipboard with a note; when copying fails too, the author is told where to go. An address that is no
 * web address is neither opened nor copied: the author hears "链接无法打开" and the answer is false.
 */
export async function openExternally(raw: string, deps: ExternalOpenDeps): Promise<boolean> {
  const normal = normalizeAddress(raw)
  const address = normal === null ? null : webAddress(rewriteDevAddress(normal))
  if (address === null) {
    deps.toast.warning(LINK_REFUSED_TEXT)
    return false
  }
  const open = deps.open ?? openUrl
  const copy = deps.copy ?? copyToClipboard
  try {
    await open(address)
    return true
  } catch (error) {
    console.warn('[opener] failed', error)
  }
  try {
    await copy(address)
    deps.toast.info('已复制链接，可粘贴到浏览器打开')
  } catch {
    deps.toast.warning(`无法打开链接，请手动访问：${address}`)
  }
  return true
}

/**
 * A link that already names itself a web address: opened externally when it really is one, else
 * false with nothing opened, copied or said, so the caller says why it went nowhere.
 */
export async function openWebLink(link: string, deps: ExternalOpenDeps): Promise<boolean> {
  return webAddress(link) !== null && (await openExternally(link, deps))
}
