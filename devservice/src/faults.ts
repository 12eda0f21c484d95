/** Fault injection for tests: a rule matches by method and path pattern and changes the answer. */
export interface FaultRule {
  id: number
  /** HTTP method, or "*" for any. */
  method: string
  /** A path glob ("*" within a segment, "**" across segments) or a regular expression in /slashes/. */
  path: string
  /** Answer with this HTTP status and an envelope carrying it. */
  status?: number
  /** Answer HTTP 200 with this envelope code instead of running the handler. */
  code?: number
  /** Answer HTTP 200 with the usual envelope holding this as its `data`, the handler not run. */
  data?: unknown
  message?: string
  /** Wait before answering (or before failing). */
  delayMs?: number
  /**
   * "reset": destroy the connection without an answer; "drop": run the handler (commit) and then drop the answer
   * (a browser may resend the request by itself on a fresh connection); "cut": commit, send the answer's head and
   * cut the connection inside its body, a loss the browser reports instead of resending; "commit": run the
   * handler, then answer as `status` or `code` say, a failure reported for a change that was made.
   */
  mode?: 'reset' | 'drop' | 'cut' | 'commit'
  /** With "commit": answer at once as the fault says and run the handler this many ms later. */
  commitAfterMs?: number
  /** How many requests the rule still applies to; absent means every one. */
  times?: number
}

/** A path glob ("*" within a segment, "**" across segments) or a /regular expression/. */
export function globToRegExp(glob: string): RegExp {
  if (glob.length > 2 && glob.startsWith('/') && glob.endsWith('/')) return new RegExp(glob.slice(1, -1))
  let source = ''
  for (let i = 0; i < glob.length; i++) {
    const c = glob[i]!
    if (c === '*') {
      if (glob[i + 1] === '*') {
        source += '.*'
        i++
      } else source += '[^/]*'
    } else source += c.replace(/[.+?^${}()|[\]\\]/g, '\\$&')
  }
  return new RegExp(`^${source}$`)
}

export class FaultTable {
  private rules: (FaultRule & { re: RegExp })[] = []
  private nextId = 1

  add(rule: Omit<FaultRule, 'id'>): FaultRule {
    const stored = { ...rule, method: (rule.method || '*').toUpperCase(), id: this.nextId++, re: globToRegExp(rule.path) }
    this.rules.push(stored)
    return { ...rule, id: stored.id }
  }

  clear(): void {
    this.rules = []
  }

  list(): FaultRule[] {
    return this.rules.map(({ re: _re, ...rule }) => rule)
  }

  /** The first rule for this request, consuming one of its `times`. */
  take(method: string, path: string): FaultRule | null {
    const rule = this.rules.find((r) => (r.method === '*' || r.method === method) && r.re.test(path))
    if (!rule) return null
    if (rule.times !== undefined) {
      rule.times -= 1
      if (rule.times <= 0) this.rules = this.rules.filter((r) => r !== rule)
    }
    const { re: _re, ...plain } = rule
    return plain
  }
}
