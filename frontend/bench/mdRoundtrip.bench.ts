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
// Interleaved rounds, so drift of the machine falls on both sides alike.
const ours: number[] = []
const base: number[] = []
for (let r = 0; r < 7; r++) {
  ours.push(time(() => htmlToMarkdown(markdownToHtml(md)), runs))
  base.push(time(() => plain.turndown(marked.parse(md, { async: false }) as string), runs))
}

const a = median(ours)
const b = median(base)
console.log(`BENCH md_roundtrip_50k ${a.toFixed(2)} ms ratio=${(a / b).toFixed(2)}`)
console.log(`  (${md.length} characters; baseline marked + turndown ${b.toFixed(2)} ms)`)
