import { computePosition, flip, offset, shift } from '@floating-ui/dom'
import type { RankedMention } from './mentionSource'
import './mentionDropdown.css'

/** One character on a coloured square per type. */
export const MENTION_BADGES: Record<string, { letter: string; color: string }> = {
  character: { letter: '人', color: '#a23b33' },
  place: { letter: '地', color: '#446efa' },
  faction: { letter: '势', color: '#9b5de5' },
  item: { letter: '物', color: '#d99c24' },
  system: { letter: '体', color: '#26a69a' },
  world: { letter: '界', color: '#4caf50' },
  timeline: { letter: '时', color: '#607d8b' },
}

export function emptyMentionText(query: string): string {
  return `没找到「${query}」相关的人物 / 设定`
}

export interface MentionDropdownState {
  items: RankedMention[]
  query: string
  /** Where the "@" and its query are drawn. */
  rect: (() => DOMRect | null) | null
  pick: (item: RankedMention) => void
}

function el(tag: string, className: string, text?: string): HTMLElement {
  const node = document.createElement(tag)
  node.className = className
  // Service texts are only ever text here, never markup.
  if (text !== undefined) node.textContent = text
  return node
}

/** The dropdown of the @-mention, drawn in plain DOM at the end of the page body. */
export class MentionDropdown {
  readonly box: HTMLElement
  private state: MentionDropdownState | null = null
  private selected = 0

  constructor() {
    this.box = el('div', 'mention-dropdown')
    this.box.setAttribute('role', 'listbox')
    document.body.appendChild(this.box)
  }

  update(state: MentionDropdownState): void {
    this.state = state
    this.selected = 0
    this.draw()
    void this.place()
  }

  /** Keys while open; true when the key was the dropdown's. */
  keyDown(event: KeyboardEvent): boolean {
    const items = this.state?.items ?? []
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      if (items.length) {
        const step = event.key === 'ArrowDown' ? 1 : -1
        this.selected = (this.selected + step + items.length) % items.length
        this.markSelected()
      }
      return true
    }
    if (event.key === 'Enter') {
      const item = items[this.selected]
      if (item) this.state?.pick(item)
      return true
    }
    return false
  }

  destroy(): void {
    this.box.remove()
    this.state = null
  }

  private draw(): void {
    const { items, query } = this.state!
    this.box.replaceChildren()
    if (!items.length) {
      this.box.appendChild(el('div', 'mention-empty', emptyMentionText(query)))
      return
    }
    items.forEach((item, index) => {
      const row = el('div', index === this.selected ? 'mention-item is-selected' : 'mention-item')
      row.setAttribute('role', 'option')
      const badge = MENTION_BADGES[item.type]
      const mark = el('span', `mention-type-badge mention-type-${item.type}`, badge?.letter ?? '?')
      if (badge) mark.style.background = badge.color
      row.appendChild(mark)
      row.appendChild(el('span', 'mention-name', item.name))
      if (item.hit && item.hit !== item.name) row.appendChild(el('span', 'mention-alias', `(${item.hit})`))
      // Picking by mouse keeps the focus (and the caret) in the editor.
      row.addEventListener('mousedown', (event) => {
        event.preventDefault()
        this.state?.pick(item)
      })
      this.box.appendChild(row)
    })
  }

  private markSelected(): void {
    const rows = this.box.querySelectorAll<HTMLElement>('.mention-item')
    rows.forEach((row, i) => row.classList.toggle('is-selected', i === this.selected))
    rows[this.selected]?.scrollIntoView?.({ block: 'nearest' })
  }

  private async place(): Promise<void> {
    const rect = this.state?.rect?.()
    if (!rect) return
    const reference = { getBoundingClientRect: () => rect }
    const { x, y } = await computePosition(reference, this.box, {
      placement: 'bottom-start',
      strategy: 'absolute',
      middleware: [offset(6), flip(), shift({ padding: 8 })],
    })
    this.box.style.left = `${x}px`
    this.box.style.top = `${y}px`
  }
}
