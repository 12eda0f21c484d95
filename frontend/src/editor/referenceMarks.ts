import type { Editor } from '@tiptap/core'
import type { Mark, Node as PmNode } from '@tiptap/pm/model'

/** One name to turn into references: up to `count` of its unmarked occurrences. */
export interface ReferenceTarget {
  name: string
  id: number
  type: string
  count: number
}

interface Hit {
  from: number
  to: number
  target: ReferenceTarget
}

const REFERENCE_MARK = 'settingReference'

/** Text that must stay as it is: code, and whatever already is a reference. */
function isSkipped(node: PmNode, parent: PmNode | null): boolean {
  if (parent?.type.spec.code) return true
  return node.marks.some((m) => m.type.name === REFERENCE_MARK || m.type.spec.code === true || m.type.name === 'code')
}

/** The text runs of the document in order, without the skipped ones. */
function markableRuns(doc: PmNode): { pos: number; text: string }[] {
  const runs: { pos: number; text: string }[] = []
  doc.descendants((node, pos, parent) => {
    if (node.isText && !isSkipped(node, parent)) runs.push({ pos, text: node.text ?? '' })
    return true
  })
  return runs
}

/**
 * Where the targets' names occur, in document order per name. A short name never takes characters
 * of a longer name that contains it (陆 inside 陆同学): every occurrence of such a longer name, be
 * it a target or only one of `shields` (names known to the chapter, however many of them are to be
 * marked), is kept out of reach of the shorter one. A name split across differently formatted runs
 * is not found.
 */
export function findReferencePlaces(doc: PmNode, targets: ReferenceTarget[], shields: Iterable<string> = []): Map<ReferenceTarget, Hit[]> {
  const runs = markableRuns(doc)
  const taken: { from: number; to: number }[] = []
  const overlaps = (from: number, to: number) => taken.some((t) => from < t.to && t.from < to)
  const placed = new Map<ReferenceTarget, Hit[]>(targets.map((t) => [t, []]))
  const byLength = [...targets].filter((t) => t.name && t.count > 0).sort((a, b) => [...b.name].length - [...a.name].length)
  const longerNames = [...new Set([...shields, ...targets.map((t) => t.name)])].filter(Boolean)
  const occurrences = (name: string) =>
    runs.flatMap((run) => {
      const found: { from: number; to: number }[] = []
      for (let at = run.text.indexOf(name); at >= 0; at = run.text.indexOf(name, at + 1)) found.push({ from: run.pos + at, to: run.pos + at + name.length })
      return found
    })
  for (const target of byLength) {
    const hits = placed.get(target)!
    const guarded = longerNames.filter((n) => n.length > target.name.length && n.includes(target.name)).flatMap(occurrences)
    const inLonger = (from: number, to: number) => guarded.some((g) => from < g.to && g.from < to)
    for (const run of runs) {
      if (hits.length >= target.count) break
      for (let at = run.text.indexOf(target.name); at >= 0 && hits.length < target.count; at = run.text.indexOf(target.name, at + 1)) {
        const from = run.pos + at
        const to = from + target.name.length
        if (overlaps(from, to) || inLonger(from, to)) continue
        taken.push({ from, to })
        hits.push({ from, to, target })
        at += target.name.length - 1
      }
    }
  }
  return placed
}

/**
 * Turns the found places into references in one transaction (one undo step), each followed by a
 * blank as an inserted reference is. Answers how many places each target got.
 */
export function markReferences(editor: Editor, targets: ReferenceTarget[], shields: Iterable<string> = []): Map<ReferenceTarget, number> {
  const { state } = editor
  const refType = state.schema.marks[REFERENCE_MARK]
  const counts = new Map<ReferenceTarget, number>(targets.map((t) => [t, 0]))
  if (!refType) return counts
  const placed = findReferencePlaces(state.doc, targets, shields)
  const hits = [...placed.values()].flat().sort((a, b) => b.from - a.from)
  if (hits.length === 0) return counts
  const bookId = referenceBookId(editor)
  const tr = state.tr
  for (const hit of hits) {
    const kept: readonly Mark[] = state.doc.resolve(hit.from + 1).marks()
    const ref = refType.create({ id: hit.target.id, type: hit.target.type || 'character', name: hit.target.name, bookId })
    tr.replaceWith(hit.from, hit.to, [state.schema.text(hit.target.name, ref.addToSet(kept)), state.schema.text(' ', kept)])
    counts.set(hit.target, counts.get(hit.target)! + 1)
  }
  editor.view.dispatch(tr.scrollIntoView())
  return counts
}

/**
 * Marks the first unmarked occurrence of a name that is not part of a longer one of `shields`;
 * answers whether there was one.
 */
export function markNextOccurrence(editor: Editor, name: string, id: number, type: string, shields: Iterable<string> = []): boolean {
  const target = { name, id, type, count: 1 }
  return (markReferences(editor, [target], shields).get(target) ?? 0) > 0
}

function referenceBookId(editor: Editor): number | null {
  const ext = editor.extensionManager.extensions.find((e) => e.name === REFERENCE_MARK)
  const id = (ext?.options as { currentBookId?: number | null } | undefined)?.currentBookId
  return typeof id === 'number' ? id : null
}
