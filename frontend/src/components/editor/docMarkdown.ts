import { DOMSerializer, type Node as PMNode, type Schema } from '@tiptap/pm/model'
import { domToMarkdown, withAlternateMarker, type ListKind } from '@/markdown'

/**
 * Markdown of an editor document, cached per node. ProseMirror shares unchanged blocks between
 * versions of a document, so a keystroke converts only the block it touched, straight from a DOM
 * fragment (no HTML string round trip), and asking again for the same document converts nothing.
 * Joining the blocks with one blank line gives what converting the whole document would.
 */
const blockMarkdown = new WeakMap<PMNode, string>()
const docMarkdown = new WeakMap<PMNode, string>()
const serializers = new WeakMap<Schema, DOMSerializer>()

function serializerFor(schema: Schema): DOMSerializer {
  let s = serializers.get(schema)
  if (!s) {
    s = DOMSerializer.fromSchema(schema)
    serializers.set(schema, s)
  }
  return s
}

export function blockToMarkdown(block: PMNode, doc: Document = document): string {
  let md = blockMarkdown.get(block)
  if (md === undefined) {
    const fragment = doc.createDocumentFragment()
    fragment.appendChild(serializerFor(block.type.schema).serializeNode(block, { document: doc }))
    md = domToMarkdown(fragment)
    blockMarkdown.set(block, md)
  }
  return md
}

const LIST_KINDS: Record<string, ListKind> = { bulletList: 'bullet', taskList: 'task', orderedList: 'ordered' }

export function docToMarkdown(node: PMNode, doc: Document = document): string {
  let md = docMarkdown.get(node)
  if (md === undefined) {
    const parts: string[] = []
    // Blocks are converted on their own, so the marker switch between two lists of one kind that
    // meet (what the whole-document conversion does) is made here.
    let prevKind: ListKind | null = null
    let prevAlternate = false
    node.forEach((block) => {
      let part = blockToMarkdown(block, doc)
      if (!part) return
      const kind = LIST_KINDS[block.type.name] ?? null
      const alternate = !!kind && kind === prevKind && !prevAlternate
      if (alternate) part = withAlternateMarker(part, kind)
      prevKind = kind
      prevAlternate = alternate
      parts.push(part)
    })
    md = parts.join('\n\n')
    docMarkdown.set(node, md)
  }
  return md
}
