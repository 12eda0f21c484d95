import { hashText } from '../sse.js'

const EXT: Record<string, string> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp', 'image/svg+xml': 'svg' }

export function imageExtension(mimeType: string): string {
  return EXT[mimeType] ?? 'img'
}

const escapeXml = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&apos;')

/** A small picture for a generated image: colours from the prompt's hash, the record's name as text. */
export function generatedImageSvg(name: string, seed: string): string {
  const h = hashText(seed)
  const hue = h % 360
  const hue2 = (hue + 40 + ((h >>> 9) % 80)) % 360
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">` +
    `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="hsl(${hue},55%,62%)"/>` +
    `<stop offset="1" stop-color="hsl(${hue2},50%,38%)"/></linearGradient></defs>` +
    `<rect width="512" height="512" fill="url(#g)"/><circle cx="256" cy="210" r="${90 + (h % 40)}" fill="rgba(255,255,255,0.25)"/>` +
    `<text x="256" y="440" font-size="48" text-anchor="middle" fill="#fff" font-family="sans-serif">${escapeXml(name)}</text></svg>`
  )
}
