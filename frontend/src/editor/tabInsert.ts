/** The text a tab's insert was decided for: a chapter, as its editor held it in one text generation. */
export interface TextStamp {
  chapterId: number
  /** The session's `textGeneration` at the decision; absent: any. */
  generation?: number
}

/** What a tab hands the page with its text: what it was decided for, and where the page answers whether it went in. */
export interface TabInsertRequest {
  /** Absent: whichever chapter the editor shows. */
  madeFor?: TextStamp
  settled(inserted: boolean): void
}

/**
 * Hands a tab's text to the page and answers whether it went in: only then may the tab let go of it.
 * The page answers while the event is delivered; with no page listening nothing went in.
 */
export function insertThroughPage(emit: (text: string, request: TabInsertRequest) => void, text: string, madeFor?: TextStamp): boolean {
  let inserted = false
  emit(text, { madeFor, settled: (went) => (inserted = went) })
  return inserted
}
