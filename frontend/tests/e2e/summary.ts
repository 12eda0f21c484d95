import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { join } from 'node:path'
import { ARTIFACTS_DIR, SUMMARY_SUFFIX } from './artifacts'

const COUNTS = /^(\S+) (\S+)((?: [\w.-]+=\d+)+)$/

/**
 * Adds up summary lines of the same kind and name ("RELIABILITY chapter_save scenarios=4 lost=0"
 * from several files gives one line with the sums); lines of another form pass unchanged. Kinds
 * and names keep the order in which they first appear.
 */
export function aggregateSummaries(lines: string[]): string[] {
  const out: (string | { key: string; sums: Map<string, number> })[] = []
  const byKey = new Map<string, Map<string, number>>()
  for (const line of lines.map((l) => l.trim()).filter(Boolean)) {
    const m = COUNTS.exec(line)
    if (!m) {
      out.push(line)
      continue
    }
    const key = `${m[1]} ${m[2]}`
    let sums = byKey.get(key)
    if (!sums) {
      sums = new Map()
      byKey.set(key, sums)
      out.push({ key, sums })
    }
    for (const pair of m[3]!.trim().split(' ')) {
      const [name, value] = pair.split('=') as [string, string]
      sums.set(name, (sums.get(name) ?? 0) + Number(value))
    }
  }
  return out.map((entry) =>
    typeof entry === 'string' ? entry : `${entry.key} ${[...entry.sums].map(([k, v]) => `${k}=${v}`).join(' ')}`,
  )
}

/** Summary lines (RELIABILITY, SECURITY ...) that test files leave behind, printed once the whole run is over. */
export function setup(): void {
  if (!existsSync(ARTIFACTS_DIR)) return
  for (const file of readdirSync(ARTIFACTS_DIR)) {
    if (file.endsWith(SUMMARY_SUFFIX)) rmSync(join(ARTIFACTS_DIR, file))
  }
}

export function teardown(): void {
  if (!existsSync(ARTIFACTS_DIR)) return
  const lines = readdirSync(ARTIFACTS_DIR)
    .filter((file) => file.endsWith(SUMMARY_SUFFIX))
    .sort()
    .flatMap((file) => readFileSync(join(ARTIFACTS_DIR, file), 'utf8').split('\n'))
  for (const line of aggregateSummaries(lines)) process.stdout.write(`${line}\n`)
}
