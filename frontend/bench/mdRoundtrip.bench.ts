// md_roundtrip_50k: htmlToMarkdown + markdownToHtml of a 50,000-character chapter against plain
// marked + turndown on the same input. Runs under node (tsx); turndown parses with its own DOM.
// Three runs of BENCH_PAIRS timed pairs (75) each.
import { performance } from 'node:perf_hooks'
import { marked } from 'marked'
import TurndownService from 'turndown'
import { gfm } from 'turndown-plugin-gfm'
import { htmlToMarkdown, markdownToHtml } from '../src/markdown'
import { makeChapter } from './chapter'

const md = makeChapter(50_000)
const plain = new TurndownService()
plain.use(gfm)

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b)
  return s[Math.floor(s.length / 2)]!
}

/**
 * Median times of the two conversions, taken in pairs: each round times both, in turn first, so
 * the machine's drift, the collector and the compiler's warm-up fall on both sides alike. Timed in
 * blocks of one side at a time, the ratio moved between 0.7 and 1.8 on unchanged code.
 */
function timePairs(a: () => void, b: () => void, rounds: number): [number, number] {
  for (let i = 0; i < 3; i++) {
    a()
    b()
  }
  const ta: number[] = []
  const tb: number[] = []
  const timed = (fn: () => void, into: number[]) => {
    const t0 = performance.now()
    fn()
    into.push(performance.now() - t0)
  }
  for (let i = 0; i < rounds; i++) {
    if (i % 2 === 0) {
      timed(a, ta)
      timed(b, tb)
    } else {
      timed(b, tb)
      timed(a, ta)
    }
  }
  return [median(ta), median(tb)]
}

if (htmlToMarkdown(markdownToHtml(md)) !== md) throw new Error('the benchmark chapter does not round-trip')
const rounds = Number(process.env.BENCH_PAIRS ?? 75)
const ms: number[] = []
const ratios: number[] = []
let baseline = 0
for (let run = 0; run < 3; run++) {
  const [ours, base] = timePairs(
    () => htmlToMarkdown(markdownToHtml(md)),
    () => plain.turndown(marked.parse(md, { async: false }) as string),
    rounds,
  )
  ms.push(ours)
  ratios.push(ours / base)
  baseline = base
}

const note = (values: number[]) => values.map((v) => v.toFixed(2)).join(',')
console.log(`BENCH md_roundtrip_50k ${median(ms).toFixed(2)} ms ratio=${median(ratios).toFixed(2)} runs=${note(ms)} ratio_runs=${note(ratios)}`)
console.log(`  (${md.length} characters; baseline marked + turndown ${baseline.toFixed(2)} ms in the last run)`)
