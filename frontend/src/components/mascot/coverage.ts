/** Elements that are the author's work or a control: the mascot's bubble never lies over them. */
const WORK = 'button, a[href], input, textarea, select, [contenteditable], .ProseMirror, [role=button]'

function hasOwnText(el: Element): boolean {
  for (const node of el.childNodes) if (node.nodeType === Node.TEXT_NODE && node.textContent!.trim()) return true
  return false
}

/**
 * Whether the box lies over text or a control of the page: sampled on a 3×3 grid inside it, looking
 * through the mascot's own elements (`own`) to what is underneath.
 */
export function coversWork(box: DOMRect, own: Element, doc: Document = document): boolean {
  if (typeof doc.elementsFromPoint !== 'function') return false
  for (const fx of [0.1, 0.5, 0.9]) {
    for (const fy of [0.1, 0.5, 0.9]) {
      const under = doc.elementsFromPoint(box.left + box.width * fx, box.top + box.height * fy).find((el) => !own.contains(el))
      if (under && (under.closest(WORK) || hasOwnText(under))) return true
    }
  }
  return false
}
