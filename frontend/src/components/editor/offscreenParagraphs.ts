/**
 * Whether the editor may let off-screen paragraphs skip layout and paint (`content-visibility`).
 * Blink paints them again as they come into view; WebKit (the desktop shell, Safari) leaves some
 * of them blank until the page is reloaded, so there every paragraph is laid out as usual.
 */
export function canSkipOffscreenParagraphs(userAgent = globalThis.navigator?.userAgent ?? ''): boolean {
  return /\b(?:Chrome|Chromium|HeadlessChrome)\/\d/.test(userAgent)
}

/** The class the editable root carries for it (see prose-zh.css). */
export const SKIP_OFFSCREEN_CLASS = 'skip-offscreen'
