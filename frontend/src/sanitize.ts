import DOMPurify, { type DOMPurify as Purifier } from 'dompurify'

/**
 * HTML from the service (legal texts, announcements, companion replies) passes through here before
 * it reaches `v-html`. Only document formatting survives; links keep their text but lose their target,
 * so nothing inside such a document can be clicked or tabbed to.
 */
const ALLOWED_TAGS = [
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'br', 'hr', 'blockquote', 'pre', 'code', 'div', 'span',
  'ul', 'ol', 'li', 'dl', 'dt', 'dd',
  'table', 'caption', 'colgroup', 'col', 'thead', 'tbody', 'tfoot', 'tr', 'th', 'td',
  'strong', 'b', 'em', 'i', 'u', 's', 'del', 'ins', 'mark', 'sub', 'sup', 'small',
  'a', 'img',
]
const ALLOWED_ATTR = ['href', 'title', 'alt', 'src', 'colspan', 'rowspan', 'width', 'height']
const SAFE_LINK = /^(?:https?:|mailto:)/i

let instance: Purifier | null = null

function purifier(): Purifier {
  if (instance) return instance
  // An own instance, so these hooks never touch another module's use of DOMPurify.
  const p = DOMPurify(window)
  p.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName !== 'A') return
    const el = node as Element
    const href = el.getAttribute('href')?.trim() ?? ''
    el.removeAttribute('href')
    if (href && SAFE_LINK.test(href) && !el.hasAttribute('title')) el.setAttribute('title', href)
    el.setAttribute('class', 'inert-link')
    el.setAttribute('aria-disabled', 'true')
    el.setAttribute('tabindex', '-1')
  })
  instance = p
  return p
}

export function sanitizeHtml(html: string | null | undefined): string {
  if (!html) return ''
  return purifier().sanitize(html, {
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    KEEP_CONTENT: true,
    // Style, script and frame elements go together with what they contain.
    FORBID_CONTENTS: ['script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'noscript', 'template', 'svg', 'math', 'form', 'textarea', 'select', 'button'],
    RETURN_TRUSTED_TYPE: false,
  }) as string
}
