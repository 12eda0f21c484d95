/**
 * One save in flight at a time. A save asked for while one runs is held and starts when the flight
 * lands, sending whatever is newest then; further requests join that held one. Saves run in order,
 * so an older text can never land after a newer one.
 */
export interface SaveQueueOptions<T> {
  /** Sends one save; failures are its own to report (a throw is caught and ignored). */
  run(request: T): Promise<void>
  /** Asked when a held save's turn comes: false drops it (nothing unsaved is left to send). */
  stillWanted(): boolean
  /** Two requests that wait together become one. */
  merge?(held: T, joining: T): T
}

export class SaveQueue<T = void> {
  private inFlight: Promise<void> | null = null
  private held: { request: T; promise: Promise<void> } | null = null

  constructor(private readonly options: SaveQueueOptions<T>) {}

  /** A save is running or waiting. */
  get busy(): boolean {
    return this.inFlight !== null || this.held !== null
  }

  request(request: T): Promise<void> {
    if (this.inFlight) {
      if (this.held) {
        const merge = this.options.merge
        if (merge) this.held.request = merge(this.held.request, request)
        return this.held.promise
      }
      const held = { request, promise: Promise.resolve() }
      const next = () => {
        this.held = null
        if (!this.options.stillWanted()) return
        return this.request(held.request)
      }
      held.promise = this.inFlight.then(next, next)
      this.held = held
      return held.promise
    }
    const run = this.options
      .run(request)
      .catch(() => undefined)
      .finally(() => {
        if (this.inFlight === run) this.inFlight = null
      })
    this.inFlight = run
    return run
  }

  /** Resolves once no save is running or waiting. */
  async settled(): Promise<void> {
    while (this.inFlight || this.held) await (this.held?.promise ?? this.inFlight)
  }

  /**
   * Leaving the text: waits for the save in flight, then saves what is still unsaved (also after a
   * failed save), and waits again. The caller clears its autosave timer first.
   */
  async leave(unsaved: () => boolean, request: T): Promise<void> {
    await this.settled()
    if (unsaved()) {
      await this.request(request)
      await this.settled()
    }
  }
}
