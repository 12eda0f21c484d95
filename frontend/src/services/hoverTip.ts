import { shallowReactive, type Directive } from 'vue'

// NTooltip's own delays: shown once the pointer rests on the element, gone shortly after it leaves.
const SHOW_DELAY_MS = 100
const HIDE_DELAY_MS = 100

/** The one hover tip of the window: its text and the point above its element's centre. */
export const hoverTip = shallowReactive({ text: '', x: 0, y: 0, shown: false })

const texts = new WeakMap<HTMLElement, string>()
let owner: HTMLElement | null = null
let timer: ReturnType<typeof setTimeout> | undefined

function after(ms: number, then: () => void): void {
  clearTimeout(timer)
  timer = setTimeout(then, ms)
}

function enter(event: Event): void {
  const el = event.currentTarget as HTMLElement
  owner = el
  after(SHOW_DELAY_MS, () => {
    if (owner !== el || !el.isConnected) return
    const box = el.getBoundingClientRect()
    Object.assign(hoverTip, { text: texts.get(el) ?? '', x: box.left + box.width / 2, y: box.top, shown: true })
  })
}

function leave(event: Event): void {
  if (owner !== event.currentTarget) return
  owner = null
  after(HIDE_DELAY_MS, () => (hoverTip.shown = false))
}

/**
 * `v-tip="'删除'"`: the element shows a tooltip while hovered, as inside an NTooltip. Rows use it
 * instead of an NTooltip each: a hundred rows set up one tooltip (TipHost, in the main layout),
 * not a hundred.
 */
export const vTip: Directive<HTMLElement, string> = {
  mounted(el, { value }) {
    texts.set(el, value)
    el.addEventListener('mouseenter', enter)
    el.addEventListener('mouseleave', leave)
  },
  updated(el, { value }) {
    texts.set(el, value)
    if (owner === el && hoverTip.shown) hoverTip.text = value
  },
  beforeUnmount(el) {
    el.removeEventListener('mouseenter', enter)
    el.removeEventListener('mouseleave', leave)
    if (owner !== el) return
    owner = null
    clearTimeout(timer)
    hoverTip.shown = false
  },
}
