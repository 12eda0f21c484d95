import { h, type Component, type FunctionalComponent } from 'vue'
import './plainIcon.css'

/**
 * An icon drawn as NIcon draws it (`<i class="n-icon">` at a font size), without NIcon's per-instance
 * theme set-up. A list page draws a hundred rows, each with its icons; that set-up was most of the
 * time the page took to show them.
 */
export const PlainIcon: FunctionalComponent<{ component: Component; size: number }> = (props) =>
  h('i', { class: 'n-icon plain-icon', role: 'img', style: { fontSize: `${props.size}px` } }, h(props.component))

PlainIcon.props = ['component', 'size']
PlainIcon.displayName = 'PlainIcon'
