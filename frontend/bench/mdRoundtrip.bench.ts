// md_roundtrip_50k: htmlToMarkdown + markdownToHtml of a 50,000-character chapter against plain
// marked + turndown on the same input. Runs under node (tsx); turndown parses with its own DOM.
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

function time(fn: () => void, runs: number): number {
  for (let i = 0; i < 3; i++) fn()
  const t: number[] = []
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now()
    fn()
    t.push(performance.now() - t0)
  }
  return median(t)
}

if (htmlToMarkdown(markdownToHtml(md)) !== md) throw new Error('the benchmark chapter does not round-trip')
const runs = Number(process.env.BENCH_RUNS ?? 15)
const ms: number[] = []
const ratios: number[] = []
let baseline = 0
// Three runs, each of interleaved rounds, so drift of the machine falls on both sides alike.
for (let run = 0; run < 3; run++) {
  const ours: number[] = []
  const base: number[] = []
  for (let r = 0; r < 5; r++) {
    ours.push(time(() => htmlToMarkdown(markdownToHtml(md)), runs))
    base.push(time(() => plain.turndown(marked.parse(md, { async: false }) as string), runs))
  }
  ms.push(median(ours))
  ratios.push(median(ours) / median(base))
  baseline = median(base)
}

const note = (values: number[]) => values.map((v) => v.toFixed(2)).join(',')
console.log(`BENCH md_roundtrip_50k ${median(ms).toFixed(2)} ms ratio=${median(ratios).toFixed(2)} runs=${note(ms)} ratio_runs=${note(ratios)}`)
console.log(`  (${md.length} characters; baseline marked + turndown ${baseline.toFixed(2)} ms in the last run)`)
