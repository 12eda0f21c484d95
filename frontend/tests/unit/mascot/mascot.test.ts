import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import MascotBubble from '@/components/MascotBubble.vue'
import { coversWork } from '@/components/mascot/coverage'
import { chooseLine, deriveTone, MASCOT_LINES, type MascotContext } from '@/components/mascot/lines'
import { SHORTCUT_LABELS } from '@/shortcuts'

afterEach(() => {
  vi.useRealTimers()
})

describe('mascot tone and line', () => {
  it.each<[string, MascotContext | undefined, string]>([
    ['no context', undefined, 'idle'],
    ['target reached wins over everything', { targetReached: true, minutesIdle: 60, wordsPerMinute: 99 }, 'target'],
    ['idle above 5 minutes', { targetReached: false, minutesIdle: 6, wordsPerMinute: 40 }, 'joke'],
    ['exactly 5 idle minutes is not idle', { minutesIdle: 5, wordsPerMinute: 40 }, 'cheer'],
    ['30 words a minute is not fast', { wordsPerMinute: 30, wordsToday: 0 }, 'idle'],
    ['writing at a normal pace', { wordsToday: 12 }, 'tip'],
    ['missing numbers count as 0', { targetReached: false }, 'idle'],
  ])('%s', (_name, context, tone) => {
    expect(deriveTone(context)).toBe(tone)
  })

  it('picks the line of the current minute, the custom text first, idle for unknown tones', () => {
    const minute = 60_000
    expect([0, 1, 2, 3].map((m) => chooseLine('cheer', undefined, m * minute + 59_999))).toEqual([
      '节奏不错，保持', '这一段写得很顺手', '今天的笔尖很流畅', '节奏不错，保持',
    ])
    expect(chooseLine('joke', '再写五分钟', 0)).toBe('再写五分钟')
    expect(chooseLine('nonsense', undefined, minute)).toBe(MASCOT_LINES.idle[1])
    expect(chooseLine('constructor', undefined, 0)).toBe(MASCOT_LINES.idle[0])
    expect(MASCOT_LINES.tip[0]).toBe(`${SHORTCUT_LABELS.save} 随时存档，${SHORTCUT_LABELS.slash} 让 AI 帮你接一段`)
  })
})

describe('MascotBubble', () => {
  const text = (w: ReturnType<typeof mount>) => w.find('.bubble-text').text()

  it('shows an idle line without any properties, and nothing at all when not visible', async () => {
    const w = mount(MascotBubble)
    expect(MASCOT_LINES.idle).toContain(text(w))
    expect(w.find('img').attributes('alt')).toBe('助手')
    await w.setProps({ visible: false })
    expect(w.find('.mascot-anchor').exists()).toBe(false)
    expect(w.find('img').exists()).toBe(false)
  })

  it('keeps its line while the tone stays, and reopens a closed bubble when the derived tone changes', async () => {
    vi.useFakeTimers()
    vi.setSystemTime(0)
    const w = mount(MascotBubble, { props: { context: { wordsToday: 12 } } })
    expect(text(w)).toBe(MASCOT_LINES.tip[0])
    await w.find('.bubble-close').trigger('click')
    await nextTick()
    expect(w.find('.bubble').exists()).toBe(false)

    vi.setSystemTime(60_000)
    await w.setProps({ context: { wordsToday: 40 } })
    expect(w.find('.bubble').exists()).toBe(false)

    await w.setProps({ context: { wordsToday: 40, minutesIdle: 9 } })
    expect(w.find('.bubble').exists()).toBe(true)
    expect(text(w)).toBe(MASCOT_LINES.joke[1])
    expect(w.find('.bubble').classes()).toContain('tone-joke')
  })

  it('toggles the bubble with the avatar and shows a custom line', async () => {
    const w = mount(MascotBubble, { props: { tone: 'joke', custom: '已经五分钟没动笔啦' } })
    expect(text(w)).toBe('已经五分钟没动笔啦')
    await w.find('.avatar').trigger('click')
    expect(w.find('.bubble').exists()).toBe(false)
    await w.find('.avatar').trigger('click')
    expect(w.find('.bubble').exists()).toBe(true)
    await w.setProps({ custom: '回来啦' })
    expect(text(w)).toBe('回来啦')
  })
})

describe('the bubble keeps off the work', () => {
  function pageWith(html: string): { own: Element; doc: Document; under: (selector: string | null) => void } {
    document.body.innerHTML = `<div class="page">${html}<div class="mine"><span class="bubble-text">说点什么</span></div></div>`
    const own = document.querySelector('.mine')!
    let beneath: Element | null = null
    const doc = { elementsFromPoint: () => [own.firstElementChild!, own, ...(beneath ? [beneath] : []), document.body] } as unknown as Document
    return { own, doc, under: (selector) => (beneath = selector ? document.querySelector(selector) : null) }
  }
  const box = new DOMRect(10, 10, 200, 60)

  it.each([
    ['a paragraph of text', '<p class="t">雾港的灯一直亮着。</p>', '.t', true],
    ['a card button', '<button class="t"><span>第五章</span></button>', '.t span', true],
    ['the editor', '<div class="ProseMirror" contenteditable="true"><p class="t"></p></div>', '.t', true],
    ['an empty backdrop', '<div class="t"><div></div></div>', '.t', false],
    ['nothing but the page', '', null, false],
  ])('over %s: %s', (_name, html, selector, covers) => {
    const { own, doc, under } = pageWith(html)
    under(selector)
    expect(coversWork(box, own, doc)).toBe(covers)
  })
})
