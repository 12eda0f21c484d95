/** The one pending autosave of a text: every edit restarts it; leaving or saving clears it. */
export class AutosaveTimer {
  private timer: ReturnType<typeof setTimeout> | null = null

  constructor(
    private readonly delayMs: number,
    private readonly fire: () => void,
  ) {}

  get pending(): boolean {
    return this.timer !== null
  }

  restart(): void {
    this.clear()
    this.timer = setTimeout(() => {
      this.timer = null
      this.fire()
    }, this.delayMs)
  }

  clear(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer)
      this.timer = null
    }
  }
}
