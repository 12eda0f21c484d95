import { customRef, shallowRef, type Ref } from 'vue'
import { countChars } from '@/markdown'
import { sprintCount } from '@/rooms/wordCount'
import type { DocFigures } from '@/components/editor/docMarkdown'

/** What an editor that holds the chapter's text answers about it; every answer is of its latest committed document. */
export interface HeldText {
  markdown(): string
  figures(): DocFigures
  /** The last n code units of `markdown()`. */
  tail(n: number): string
}

/**
 * The open chapter's Markdown, shared by the page and its editor. While an editor holds the text,
 * a keystroke only tells this holder that the text changed: the Markdown is joined when somebody
 * reads `content` (the draft write, the save, the flushes, export), and the figures come from the
 * editor's blocks. A text set from outside (a load, a restored draft, the service's version)
 * stays what `content` reads until the editor reports an edit of its own.
 */
export class ChapterText {
  private stored = ''
  private storedFigures: DocFigures | null = null
  private held: HeldText | null = null
  /** The held editor has edited since the last set, so it has the text. */
  private edited = false

  /** Bumped by every change, set or edit: what watches the text watches (reading it joins nothing). */
  readonly version = shallowRef(0)
  /** Bumped by every set from outside: the editor that holds the text takes it over. */
  readonly outside = shallowRef(0)

  /** The text as a ref, for the session's state: reading it is always the current Markdown. */
  readonly content: Ref<string> = customRef((track) => ({
    get: () => {
      track()
      void this.version.value
      return this.read()
    },
    set: (value: string) => this.set(value),
  }))

  read(): string {
    return this.held && this.edited ? this.held.markdown() : this.stored
  }

  set(value: string): void {
    this.stored = value
    this.storedFigures = null
    this.edited = false
    this.outside.value++
    this.version.value++
  }

  figures(): DocFigures {
    if (this.held && this.edited) return this.held.figures()
    this.storedFigures ??= { chars: countChars(this.stored), units: sprintCount(this.stored) }
    return this.storedFigures
  }

  /** The last n code units of the text, without joining the whole chapter. */
  tail(n: number): string {
    if (this.held && this.edited) return this.held.tail(n)
    return this.stored.length > n ? this.stored.slice(this.stored.length - n) : this.stored
  }

  /** A tail of the text that holds its last `units` non-space code units (or the whole text), for a sprint's sample. */
  sample(units: number): string {
    for (let n = units * 2; ; n *= 4) {
      const tail = this.tail(n)
      if (tail.length < n || sprintCount(tail) >= units) return tail
    }
  }

  /** An editor starts from `read()` and holds the text until it lets go. */
  attach(held: HeldText): void {
    if (this.held && this.held !== held) this.release(this.held)
    this.held = held
    this.edited = false
  }

  /** The held editor's Markdown changed. */
  editedBy(held: HeldText): void {
    if (this.held !== held) return
    this.edited = true
    this.version.value++
  }

  /** The editor goes away: what it holds stays the text. */
  release(held: HeldText): void {
    if (this.held !== held) return
    if (this.edited) {
      this.stored = held.markdown()
      this.storedFigures = held.figures()
    }
    this.held = null
    this.edited = false
  }
}
