import type { Plugin, Transaction } from '@tiptap/pm/state'
import { ReplaceStep } from '@tiptap/pm/transform'

/**
 * The characters the link extension takes as the end of a word (its own set: besides white space
 * the General Punctuation block, which holds the Chinese quotation marks, dashes and the ellipsis).
 * Only a word ended by one of them, or text pasted across blocks, is looked at for an address.
 */
const ENDS_A_WORD = /[\s\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/

/**
 * Whether the transactions only typed or deleted text inside blocks, with no character that ends a
 * word: such a change can neither complete an address nor leave a link's trailing space to unlink,
 * so the link extension would add nothing.
 */
function typedWithinWords(transactions: readonly Transaction[]): boolean {
  for (const tr of transactions) {
    for (const step of tr.steps) {
      if (!(step instanceof ReplaceStep)) return false
      const { slice } = step
      if (slice.size === 0) continue
      if (slice.openStart !== 0 || slice.openEnd !== 0) return false
      for (let i = 0; i < slice.content.childCount; i++) {
        const node = slice.content.child(i)
        if (!node.isText || ENDS_A_WORD.test(node.text ?? '')) return false
      }
    }
  }
  return true
}

/**
 * The link extension's autolink walks the chapter from its start on every change (it compares the
 * whole documents, then finds the changed blocks by position). A keystroke within a word skips it.
 */
export function guardAutolink(plugins: Plugin[]): Plugin[] {
  for (const plugin of plugins) {
    const spec = plugin.spec
    const append = spec.appendTransaction
    if (!append || !(spec.key as { key?: string } | undefined)?.key?.startsWith('autolink$')) continue
    spec.appendTransaction = (transactions, oldState, newState) =>
      typedWithinWords(transactions) ? null : append.call(plugin, transactions, oldState, newState)
  }
  return plugins
}
