import { APP_DOWNLOAD_URL } from '@/config'

function hostOf(url: string): string {
  try {
    return new URL(url).host
  } catch {
    return ''
  }
}

/** The service's web host, drawn on the long image; its download page is what the QR code opens. */
export const SHARE_WEB_HOST = hostOf(APP_DOWNLOAD_URL) || 'quillora.example'
export const DOWNLOAD_PAGE_URL = `https://${SHARE_WEB_HOST}/download`
