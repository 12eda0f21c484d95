import { DOMSerializer, type Node as PMNode, type Schema } from '@tiptap/pm/model'
import { domToMarkdown, withAlternateMarker, type ListKind } from '@/markdown'
import { aloneCount, blockCountOf, joinedCount, leavesTagOpen, type BlockCount } from '@/markdown/countChars'

/**
 * Markdown of an editor document, cached per node. ProseMirror shares unchanged blocks between
 * versions of a document, so a keystroke converts only the block it touched, straight from a DOM
 * fragment (no HTML string round trip), and asking again for the same document converts nothing.
 * Joining the blocks with one blank line, and trimming the ends of the whole, gives what converting
 * the whole document would.
 * The figures (`countChars` of the Markdown, and its non-space code units) are kept per block too.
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

/** A paragraph on either side of a block: the block then converts as it would between others. */
const MARK = '\uE000'

function markParagraph(doc: Document): HTMLElement {
  const p = doc.createElement('p')
  p.textContent = MARK
  return p
}

/**
 * The block's Markdown as it stands inside the whole document's: only a document's ends are
 * trimmed, so white space that ends a heading (an ideographic space, say) stays between blocks.
 */
export function blockToMarkdown(block: PMNode, doc: Document = document): string {
  let md = blockMarkdown.get(block)
  if (md === undefined) {
    const fragment = doc.createDocumentFragment()
    fragment.appendChild(markParagraph(doc))
    fragment.appendChild(serializerFor(block.type.schema).serializeNode(block, { document: doc }))
    fragment.appendChild(markParagraph(doc))
    const out = domToMarkdown(fragment)
    md = out.slice(MARK.length, out.length - MARK.length).replace(/^\n+/, '').replace(/\n+$/, '')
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
    md = parts.join('\n\n').trim()
    docMarkdown.set(node, md)
  }
  return md
}

/** The figures of a document's Markdown: `countChars` of it, and its non-space code units (what a sprint counts). */
export interface DocFigures {
  chars: number
  units: number
}

const blockCounts = new WeakMap<PMNode, BlockCount>()

function blockCount(block: PMNode, doc: Document): BlockCount {
  let c = blockCounts.get(block)
  if (!c) {
    c = blockCountOf(blockToMarkdown(block, doc))
    blockCounts.set(block, c)
  }
  return c
}

const kindOf = (block: PMNode): ListKind | null => LIST_KINDS[block.type.name] ?? null

/** Whether two runs of blocks write the same Markdown: the same written parts of the same kinds, empty ones left out. */
function sameWritten(a: readonly PMNode[], b: readonly PMNode[], doc: Document): boolean {
  let i = 0
  let k = 0
  for (;;) {
    while (i < a.length && !blockToMarkdown(a[i]!, doc)) i++
    while (k < b.length && !blockToMarkdown(b[k]!, doc)) k++
    if (i === a.length || k === b.length) return i === a.length && k === b.length
    const x = a[i++]!
    const y = b[k++]!
    if (kindOf(x) !== kindOf(y) || blockToMarkdown(x, doc) !== blockToMarkdown(y, doc)) return false
  }
}

/** The top-level blocks of `old` that `doc` replaced, and what replaced them: the run between the blocks both share by identity at either end. */
function changedBlocks(old: PMNode, doc: PMNode): { gone: PMNode[]; came: PMNode[] } {
  const oldN = old.childCount
  const newN = doc.childCount
  const most = Math.min(oldN, newN)
  let start = 0
  while (start < most && old.child(start) === doc.child(start)) start++
  let end = 0
  while (end < most - start && old.child(oldN - 1 - end) === doc.child(newN - 1 - end)) end++
  const gone: PMNode[] = []
  const came: PMNode[] = []
  for (let i = start; i < oldN - end; i++) gone.push(old.child(i))
  for (let i = start; i < newN - end; i++) came.push(doc.child(i))
  return { gone, came }
}

/** The text of blocks without white space: every such character is written into the Markdown as it is (escaping only adds). */
const inkOf = (blocks: readonly PMNode[]) => blocks.map((b) => b.textContent).join('').replace(/\s+/g, '')

/**
 * One editor's document as Markdown and figures, kept up to date by difference. `update` is given
 * each new document and only compares its top-level blocks with the last one's by identity from
 * both ends; a change of the text itself (what typing is) tells the Markdown changed without
 * converting anything. The blocks that changed are converted when somebody asks (each block once,
 * whoever asks): `figures` moves the counts by what left and what came since it was last asked,
 * `markdown` joins the whole once per document, `tail` joins only the last blocks.
 */
export class DocText {
  private current: PMNode | null = null
  /** The document the figures below are of; they catch up with `current` when asked. */
  private counted: PMNode | null = null
  /** `countChars` of each block alone, summed; the chapter's count while no tag runs across blocks. */
  private aloneSum = 0
  private units = 0
  /** Blocks with an "<" that only a later block may close: while there is one, the count is folded over all blocks. */
  private openBlocks = 0
  private chars = 0

  constructor(private readonly dom: Document = document) {}

  /** The last document given (null before the first). */
  get doc(): PMNode | null {
    return this.current
  }

  /** Starts over from a document, with no difference to an earlier one. */
  reset(doc: PMNode): void {
    this.current = doc
    this.counted = doc
    this.aloneSum = 0
    this.units = 0
    this.openBlocks = 0
    doc.forEach((block) => this.add(blockCount(block, this.dom), 1))
    this.settle()
  }

  /** Takes the editor's new document; answers whether its Markdown differs from the last document's. */
  update(doc: PMNode): boolean {
    const old = this.current
    if (old === doc) return false
    if (!old) {
      this.reset(doc)
      return true
    }
    const { gone, came } = changedBlocks(old, doc)
    this.current = doc
    // Only an edit that leaves the text as it was (marks, white space, blocks split or joined) is converted to tell.
    return inkOf(gone) !== inkOf(came) || !sameWritten(gone, came, this.dom)
  }

  /** The figures of the last document's Markdown. */
  figures(): DocFigures {
    this.catchUp()
    return { chars: this.chars, units: this.units }
  }

  /** The last document's Markdown. */
  markdown(): string {
    return this.current ? docToMarkdown(this.current, this.dom) : ''
  }

  /** The last n UTF-16 code units of `markdown()`, joined from the last blocks only. */
  tail(n: number): string {
    const doc = this.current
    if (!doc || n <= 0) return ''
    const parts: Array<{ md: string; kind: ListKind | null }> = []
    let length = -2
    let i = doc.childCount - 1
    while (i >= 0) {
      const block = doc.child(i--)
      const md = blockToMarkdown(block, this.dom)
      if (!md) continue
      parts.push({ md, kind: kindOf(block) })
      length += md.length + 2
      // Enough once what is left after trimming the document's end is long enough.
      if (length >= n && parts.map((p) => p.md).reverse().join('\n\n').trimEnd().length >= n) break
    }
    parts.reverse()
    const whole = i < 0
    // The first part's marker depends on the run of lists of its kind right before it.
    let prevKind: ListKind | null = null
    let prevAlternate = false
    const firstKind = parts[0]?.kind ?? null
    if (firstKind) {
      let run = 0
      for (; i >= 0; i--) {
        const block = doc.child(i)
        if (!blockToMarkdown(block, this.dom)) continue
        if (kindOf(block) !== firstKind) break
        run++
      }
      if (run > 0) {
        prevKind = firstKind
        prevAlternate = run % 2 === 0
      }
    }
    const out: string[] = []
    for (const part of parts) {
      const alternate = !!part.kind && part.kind === prevKind && !prevAlternate
      out.push(alternate ? withAlternateMarker(part.md, part.kind!) : part.md)
      prevKind = part.kind
      prevAlternate = alternate
    }
    const joined = whole ? out.join('\n\n').trim() : out.join('\n\n').trimEnd()
    return joined.length > n ? joined.slice(joined.length - n) : joined
  }

  /** Moves the figures from the document they are of to the last one: what left out, what came in. */
  private catchUp(): void {
    const from = this.counted
    const to = this.current
    if (from === to || !to) return
    if (!from) {
      this.reset(to)
      return
    }
    const { gone, came } = changedBlocks(from, to)
    for (const b of gone) this.add(blockCount(b, this.dom), -1)
    for (const b of came) this.add(blockCount(b, this.dom), 1)
    this.counted = to
    this.settle()
  }

  private add(c: BlockCount, sign: 1 | -1): void {
    this.aloneSum += sign * aloneCount(c)
    this.units += sign * c.units
    if (leavesTagOpen(c)) this.openBlocks += sign
  }

  private settle(): void {
    if (this.openBlocks === 0 || !this.counted) {
      this.chars = this.aloneSum
      return
    }
    const parts: BlockCount[] = []
    this.counted.forEach((block) => void parts.push(blockCount(block, this.dom)))
    this.chars = joinedCount(parts)
  }
}
