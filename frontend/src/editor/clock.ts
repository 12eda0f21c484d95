/** Hours (24-hour) and minutes, two digits each. */
export function clockText(date: Date): string {
  const two = (n: number) => String(n).padStart(2, '0')
  return `${two(date.getHours())}:${two(date.getMinutes())}`
}

/** Code points, so a selected emoji or rare character counts once. */
export function codePoints(text: string): number {
  let n = 0
  for (const _ of text) n++
  return n
}
