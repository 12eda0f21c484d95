/** A settable clock, so tests can move the stand-in's time without waiting. */
export class Clock {
  private offsetMs = 0
  private frozenAt: number | null = null

  now(): number {
    return this.frozenAt ?? Date.now() + this.offsetMs
  }

  /** ISO-8601 with millisecond precision, the service's version stamps. */
  iso(): string {
    return new Date(this.now()).toISOString()
  }

  set(ms: number, frozen = false): void {
    if (frozen) this.frozenAt = ms
    else {
      this.frozenAt = null
      this.offsetMs = ms - Date.now()
    }
  }

  advance(ms: number): void {
    if (this.frozenAt !== null) this.frozenAt += ms
    else this.offsetMs += ms
  }

  reset(): void {
    this.offsetMs = 0
    this.frozenAt = null
  }
}
