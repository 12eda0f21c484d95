import { closeHistory } from '@tiptap/pm/history'
import { Fragment, Slice } from '@tiptap/pm/model'
import { TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state'
import { settingMentionKey } from './settingMention'
import { replaceWithPlainText } from './plainText'

/** Where a streamed piece goes: the selection's head, or before an "@" whose query is still open there. */
export function streamInsertPosition(state: EditorState): number {
  const head = state.selection.head
  const mention = settingMentionKey.getState(state) as { active?: boolean; range?: { from: number; to: number } } | undefined
  if (mention?.active && mention.range && head >= mention.range.from && head <= mention.range.to) return mention.range.from
  return head
}

/**
 * A streamed piece as plain text at the selection's head, never replacing what is selected. The
 * cursor ends after the piece, so the next one follows it; the piece is an undo step of its own.
 * A piece put before an open @-query leaves the cursor in the query: the author is still typing the name.
 */
export function streamPieceTransaction(state: EditorState, text: string): Transaction {
  const at = streamInsertPosition(state)
  const tr = replaceWithPlainText(state, text, at, at)
  if (at !== state.selection.head) {
    const { anchor, head } = state.selection
    tr.setSelection(TextSelection.create(tr.doc, tr.mapping.map(anchor, 1), tr.mapping.map(head, 1)))
    return closeHistory(tr)
  }
  const end = tr.mapping.map(at, 1)
  tr.setSelection(TextSelection.near(tr.doc.resolve(end), 1))
  return closeHistory(tr)
}

/** An empty step that ends the current undo group, so the author's next typing starts its own. */
export function historyBreak(state: EditorState): Transaction {
  return closeHistory(state.tr)
}

/**
 * Text set off as paragraphs of its own at the document's end; a trailing empty paragraph is
 * filled rather than followed. The selection is left where it is. Null when there is nothing to add.
 */
export function appendParagraphsTransaction(state: EditorState, text: string): Transaction | null {
  const normalized = text.replace(/\r\n?/g, '\n')
  if (!normalized) return null
  const schema = state.schema
  const paragraphs = normalized.split('\n').map((line) => schema.nodes.paragraph!.create(null, line ? schema.text(line) : undefined))
  const doc = state.doc
  const last = doc.lastChild
  const tr = state.tr
  const end = doc.content.size
  if (last && last.type === schema.nodes.paragraph && last.content.size === 0) {
    tr.replaceWith(end - last.nodeSize, end, Fragment.from(paragraphs))
  } else {
    tr.replace(end, end, new Slice(Fragment.from(paragraphs), 0, 0))
  }
  return closeHistory(tr)
}

/** A range that follows the edits made after it was taken; null once its text was deleted or replaced wholesale. */
export interface TrackedRange {
  range(): { from: number; to: number } | null
  release(): void
}
