/** A deterministic chapter of about `size` characters: Chinese prose with the constructs authors use. */
const SENTENCES = [
  '夜色渐深，山风从谷口灌进来，吹得营火忽明忽暗。',
  '他握紧了手中的剑，掌心里全是冷汗，却一步也没有退。',
  '“你终于来了。”老人的声音很轻，像是怕惊醒了什么。',
  '远处传来钟声，一声，两声，直到第九声才停下。',
  '她没有回答，只是把那封信折好，放回了袖中。',
  '雨下了一整夜，青石板上积起一层薄薄的水光。',
]

export function makeChapter(size = 50_000): string {
  const blocks: string[] = []
  let length = 0
  let i = 0
  while (length < size) {
    let block: string
    if (i % 40 === 0) block = `## 第${i / 40 + 1}节`
    else if (i % 17 === 0) block = `-   ${SENTENCES[i % 6]}\n\n-   ${SENTENCES[(i + 1) % 6]}`
    else {
      const s = [0, 1, 2, 3].map((k) => SENTENCES[(i + k) % SENTENCES.length]!)
      s[1] = `**${s[1]}**`
      if (i % 3 === 0) s[2] = `<setting-ref data-id="${(i % 9) + 1}" data-type="character" data-name="林风">林风</setting-ref>${s[2]}`
      block = s.join('')
    }
    blocks.push(block)
    length += block.length + 2
    i++
  }
  return blocks.join('\n\n')
}
