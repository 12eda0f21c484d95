import { Fragment, Slice, type Schema } from '@tiptap/pm/model'
import type { EditorState, Transaction } from '@tiptap/pm/state'

/**
 * Replaces the selection with plain text: never read as markup, line breaks start new paragraphs
 * (inside a code block they stay line breaks). One line keeps the marks at the cursor.
 */
export function replaceWithPlainText(state: EditorState, text: string, from = state.selection.from, to = state.selection.to): Transaction {
  const tr = state.tr
  const normalized = text.replace(/\r\n?/g, '\n')
  const $from = state.doc.resolve(from)
  if (!normalized.includes('\n') || $from.parent.type.spec.code) {
    return normalized ? tr.insertText(normalized, from, to) : tr.delete(from, to)
  }
  const schema: Schema = state.schema
  const paragraphs = normalized
    .split('\n')
    .map((line) => schema.nodes.paragraph!.create(null, line ? schema.text(line) : undefined))
  // Open on both sides: the first and last lines join the paragraphs around the selection.
  return tr.replaceRange(from, to, new Slice(Fragment.from(paragraphs), 1, 1))
}
