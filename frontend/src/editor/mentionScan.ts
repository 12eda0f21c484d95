/** New characters since the last scan that make a save arm one. */
export const SCAN_MIN_NEW_CHARS = 500
/** The pause after a qualifying save before the scan runs. */
export const SCAN_DELAY_MS = 60_000
/** A change younger than this at the timer's end means the author is still writing. */
export const SCAN_QUIET_MS = 59_000

interface ScheduleDeps {
  now(): number
  lastChangeAt(): number
  run(): void
}

/**
 * When the AI mention scan runs by itself: a minute after a save that brought at least 500 new
 * characters, and only if the author has paused for that minute. The timer and the baseline
 * belong to one chapter.
 */
export class MentionScanSchedule {
  chapterId: number | null = null
  baseline = 0
  private timer: ReturnType<typeof setTimeout> | null = null

  constructor(private readonly deps: ScheduleDeps) {}

  get armed(): boolean {
    return this.timer !== null
  }

  /** Another chapter was opened (or none): its loaded length is the new baseline. */
  reset(chapterId: number | null, length: number): void {
    this.cancel()
    this.chapterId = chapterId
    this.baseline = length
  }

  afterSave(length: number): void {
    if (this.chapterId === null || length - this.baseline < SCAN_MIN_NEW_CHARS) return
    this.cancel()
    const chapterId = this.chapterId
    this.timer = setTimeout(() => {
      this.timer = null
      if (this.chapterId !== chapterId) return
      // Still writing: the next save arms it again.
      if (this.deps.now() - this.deps.lastChangeAt() < SCAN_QUIET_MS) return
      this.deps.run()
    }, SCAN_DELAY_MS)
  }

  /** A scan of this chapter finished: its text now is the baseline. */
  scanned(chapterId: number, length: number): void {
    if (chapterId === this.chapterId) this.baseline = length
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer)
    this.timer = null
  }
}
