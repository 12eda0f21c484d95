import { Tokenizer, type Tokens } from 'marked'
import { CJK_CLASS, isCjk, isPunctuation } from './chars'

/**
 * Emphasis delimiters that also read next to CJK text.
 *
 * CommonMark's flanking rules treat a delimiter between punctuation and a letter as one-sided,
 * so `**加粗。**文字` or `他说**“你好”**然后` stay literal asterisks: Chinese prose puts no
 * spaces around emphasis. The amendment used here counts a CJK character on the far side the
 * way whitespace or punctuation counts:
 *
 *   left-flanking  = next is not white space, and (next is not punctuation, or previous is
 *                    white space, punctuation or CJK)
 *   right-flanking = previous is not white space, and (previous is not punctuation, or next is
 *                    white space, punctuation or CJK)
 *
 * marked finds closers with one regex whose capture groups mean: 1-2 closes only, 3-4 opens
 * only, 5-6 both. The regexes below keep that group layout and move the two CJK cases (punctuation
 * before a CJK letter, a CJK letter before punctuation) from the one-sided groups into the
 * two-sided ones; openers get the same relaxation through the previous character.
 */

const CJK = CJK_CLASS

/** Closer regex for "*" runs, shaped like marked's GFM one (a "~" after the run is transparent). */
function asteriskCloser(): RegExp {
  const P = '(?!~)[\\p{P}\\p{S}]' // punctuation other than "~"
  const PS = '(?!~)[\\s\\p{P}\\p{S}]'
  const N = '(?:[^\\s\\p{P}\\p{S}]|~)' // neither space nor punctuation
  const J = '[^\\s\\p{P}\\p{S}]'
  const src = [
    '^[^_*]*?__[^_*]*?\\*[^_*]*?(?=__)',
    '[^*]+(?=[^*])',
    // 1: punctuation before, space after: closes only
    `(?!\\*)${P}(\\*+)(?=~*(?:[\\s]|$))`,
    // 2: letter before, punctuation or space after: closes only, unless a CJK letter meets punctuation
    `(?:(?!${CJK})${N}|${N}(?=\\*+~*(?:[\\s]|$)))(\\*+)(?!\\*)(?=~*(?:${PS}|$))`,
    // 3: space before, or punctuation before a non-CJK letter: opens only
    `(?:[\\s]|(?!\\*)${P}(?!\\*+~*${CJK}))(\\*+)(?=~*${J})`,
    // 4: space before, punctuation after: opens only
    `[\\s](\\*+)(?!\\*)(?=~*${P})`,
    // 5: punctuation before, punctuation or CJK after: both
    `(?!\\*)${P}(\\*+)(?!\\*)(?=~*(?:${P}|${CJK}))`,
    // 6: letter on both sides, or a CJK letter before punctuation: both
    `(?:${N}(?=\\*+~*${J})|(?=${CJK})${N}(?=\\*+(?!\\*)~*${P}))(\\*+)`,
  ].join('|')
  return new RegExp(src, 'gu')
}

/** Closer regex for "~" / "~~" runs, shaped like marked's GFM one. */
function tildeCloser(): RegExp {
  const P = '[\\p{P}\\p{S}]'
  const PS = '[\\s\\p{P}\\p{S}]'
  const N = '[^\\s\\p{P}\\p{S}]'
  const src = [
    '^[^~]+(?=[^~])',
    `(?!~)${P}(~~?)(?=[\\s]|$)`,
    `(?:(?!${CJK})${N}|${N}(?=~~?(?:[\\s]|$)))(~~?)(?!~)(?=${PS}|$)`,
    `(?:[\\s]|(?!~)${P}(?!~~?${CJK}))(~~?)(?=${N})`,
    `[\\s](~~?)(?!~)(?=${P})`,
    `(?!~)${P}(~~?)(?!~)(?=${P}|${CJK})`,
    `(?:${N}(?=~~?${N})|(?=${CJK})${N}(?=~~?(?!~)${P}))(~~?)`,
  ].join('|')
  return new RegExp(src, 'gu')
}

type Rules = Tokenizer['rules']
type InlineRules = Rules['inline']

const patchedInline = new WeakMap<InlineRules, InlineRules>()
const patchedSet = new WeakSet<InlineRules>()

function patch(inline: InlineRules): InlineRules {
  if (patchedSet.has(inline)) return inline
  let patched = patchedInline.get(inline)
  if (!patched) {
    patched = { ...inline, emStrongRDelimAst: asteriskCloser(), delRDelim: tildeCloser() }
    patchedInline.set(inline, patched)
    patchedSet.add(patched)
  }
  return patched
}

/** A CJK character before an opener relaxes the punctuation test as white space would. */
function openerPrevChar(delimiter: string, prevChar: string | undefined): string | undefined {
  if (prevChar && prevChar !== delimiter && isCjk(prevChar) && !isPunctuation(prevChar)) return ' '
  return prevChar
}

export class CjkFriendlyTokenizer extends Tokenizer<string, string> {
  constructor() {
    super()
    // The lexer hands every tokenizer its rule set on each run; swap in the CJK-aware closers.
    let current: Rules | undefined
    Object.defineProperty(this, 'rules', {
      configurable: true,
      enumerable: true,
      get: () => current as Rules,
      set: (value: Rules) => {
        current = value && value.inline ? { ...value, inline: patch(value.inline) } : value
      },
    })
  }

  override emStrong(src: string, maskedSrc: string, prevChar = ''): Tokens.Em | Tokens.Strong | undefined {
    const prev = src[0] === '*' ? openerPrevChar('*', prevChar) : prevChar
    return super.emStrong(src, maskedSrc, prev)
  }

  override del(src: string, maskedSrc: string, prevChar = ''): Tokens.Del | undefined {
    return super.del(src, maskedSrc, openerPrevChar('~', prevChar))
  }
}

