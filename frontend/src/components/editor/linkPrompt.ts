/** What the link prompt's answer does. */
export type LinkAction = { kind: 'keep' } | { kind: 'remove' } | { kind: 'set'; href: string }

export function linkPromptText(hasLink: boolean): string {
  return hasLink ? '编辑链接（清空可移除）' : '链接地址（http(s)://）'
}

/** null = cancelled; blank = remove; no http(s) scheme (in any case) gets "https://". */
export function linkActionFor(answer: string | null): LinkAction {
  if (answer === null) return { kind: 'keep' }
  const trimmed = answer.trim()
  if (!trimmed) return { kind: 'remove' }
  return { kind: 'set', href: /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}` }
}
