const TYPE_GLYPHS: Record<string, string> = {
  santi: '三',
  freedom: '自',
  scene: '景',
  dialogue: '言',
  character: '人',
  prompt: '题',
  short: '短',
  poem: '诗',
  diary: '记',
  micro: '微',
  rewrite: '改',
}

/** The character a type shows in place of a banner it lacks or that failed to load. */
export function typeGlyph(url: string | null | undefined): string {
  return url && Object.hasOwn(TYPE_GLYPHS, url) ? TYPE_GLYPHS[url]! : '题'
}
