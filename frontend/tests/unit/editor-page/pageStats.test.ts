import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { fakeService } from './fakes'
import EditorPage from '@/pages/EditorPage.vue'
import type { EditorPageOps } from '@/editor/pageOps'
import { useSprintStore } from '@/stores/sprint'
import { useUiStore } from '@/stores/ui'
import { sprintCount, textSample } from '@/rooms/wordCount'
import { mountEditorPage, stubFrames, toastsShown, unmountPages } from './pageHarness'

const current = vi.hoisted(() => ({ service: null as ReturnType<typeof import('./fakes').fakeService> | null }))
vi.mock('@/api/chapters', async (original) => ({
  ...(await original<typeof import('@/api/chapters')>()),
  getBookStructure: (id: number) => current.service!.api.getBookStructure(id),
  getChapter: (id: number) => current.service!.api.getChapter(id),
  updateChapter: (id: number, fields: never) => current.service!.api.updateChapter(id, fields),
}))

vi.setConfig({ testTimeout: 30_000 })

let service: ReturnType<typeof fakeService>
beforeEach(() => {
  service = fakeService()
  current.service = service
  localStorage.clear()
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
})
afterEach(() => {
  unmountPages()
  vi.useRealTimers()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

async function opened() {
  // The page counts the text's changes once a frame.
  const frames = stubFrames()
  const mounted = await mountEditorPage({ path: '/editor/7/1' })
  await flushPromises()
  const ops = mounted.wrapper.findComponent(EditorPage).vm as unknown as EditorPageOps
  const s = ops.session.state
  const nextFrame = async () => {
    frames.run()
    await flushPromises()
  }
  const type = async (text: string) => {
    s.content += text
    ops.markChapterDirty()
    await flushPromises()
    await nextFrame()
  }
  return { ...mounted, ops, s, type, nextFrame }
}

const statusCount = () => document.querySelector('.status-chapter')?.textContent?.replace(/\s+/g, '') ?? ''
const treeWords = (id: number) => document.querySelector(`.chapter-row[data-ch-id="${id}"] .chapter-words`)?.textContent

describe('chapter counts', () => {
  it('shows the opened chapter’s count at once, and a typed change only 1.5 s after the last one', async () => {
    const t = await opened()
    expect(statusCount()).toBe('本章4字')
    await t.type('一二')
    vi.advanceTimersByTime(1_000)
    await t.type('三')
    vi.advanceTimersByTime(1_400)
    await flushPromises()
    expect(statusCount()).toBe('本章4字')
    expect(treeWords(1)).toBe('4字')
    vi.advanceTimersByTime(100)
    await flushPromises()
    expect(statusCount()).toBe('本章7字')
    expect(treeWords(1)).toBe('7字')
  })

  it('a quick chapter switch writes each count into its own chapter only', async () => {
    const t = await opened()
    service.state.hold = false
    await t.type('一二三')
    const switching = t.ops.openChapter(2)
    await flushPromises()
    await switching
    await flushPromises()
    expect(t.s.openId).toBe(2)
    vi.advanceTimersByTime(1_500)
    await flushPromises()
    expect(statusCount()).toBe('本章3字')
    expect(treeWords(1)).toBe('7字')
    expect(treeWords(2)).toBe('3字')
  })
})

describe('session statistics and the sprint feed', () => {
  it('feeds every (chapter, text) pair and counts only what was typed', async () => {
    const t = await opened()
    const sprint = useSprintStore()
    // Each bump carries the text's sprint count and its sample, as counting the whole text would give.
    const bumps: [string, number, string][] = []
    vi.spyOn(sprint, 'bumpFromText').mockImplementation((source, text) =>
      void bumps.push(typeof text === 'string' ? [source, sprintCount(text), textSample(text)] : [source, text.units, textSample(text.sample())]),
    )
    await t.type('写')
    await t.ops.openChapter(2)
    await flushPromises()
    await t.nextFrame()
    await t.type(' 亮')
    const whole = (source: string, text: string) => [source, sprintCount(text), textSample(text)]
    expect(bumps).toEqual([whole('editor:1', '雾很大。写'), whole('editor:2', '灯塔。'), whole('editor:2', '灯塔。 亮')])
    // The page shows the session's figures with the frame that counted them.
    const page = t.wrapper.findComponent(EditorPage)
    const context = page.findComponent({ name: 'MascotBubble' }).props('context')
    expect(context).toMatchObject({ wordsToday: 2 })
  })

  it('counts the first minute as active, then idle time with no edit', async () => {
    const t = await opened()
    vi.advanceTimersByTime(120_000)
    await flushPromises()
    const context = t.wrapper.findComponent(EditorPage).findComponent({ name: 'MascotBubble' }).props('context')
    expect(context).toEqual({ wordsToday: 0, wordsPerMinute: 0, minutesIdle: 1 })
  })
})

describe('chapter target', () => {
  it('saves a clamped target without touching the version stamp; an answer after a switch changes nothing', async () => {
    const t = await opened()
    const page = t.wrapper.findComponent(EditorPage).vm as unknown as EditorPageOps
    const stamp = t.s.stamp
    page.openTargetDialog()
    await flushPromises()
    const field = document.querySelector<HTMLInputElement>('.chapter-target-dialog input')!
    field.value = '250000'
    field.dispatchEvent(new Event('input'))
    field.dispatchEvent(new Event('blur'))
    await flushPromises()
    document.querySelector<HTMLButtonElement>('.target-save')!.click()
    await flushPromises()
    const sent = service.calls.filter((c) => c.op === 'update').map((c) => c.fields)
    expect(sent).toEqual([{ target_words: 200_000 }])
    expect(t.s.target).toBe(200_000)
    expect(t.s.stamp).toBe(stamp)
    expect(document.querySelector('.progress-pill')?.textContent?.trim()).toBe('4 / 200000')

    service.state.hold = true
    page.openTargetDialog()
    await flushPromises()
    document.querySelector<HTMLButtonElement>('.target-preset')!.click()
    await flushPromises()
    document.querySelector<HTMLButtonElement>('.target-save')!.click()
    await flushPromises()
    service.state.hold = false
    const save = service.gates.shift()!
    const switching = t.ops.openChapter(2)
    await flushPromises()
    for (const g of service.gates.splice(0)) g.run()
    await switching
    save.run()
    await flushPromises()
    expect(t.s.openId).toBe(2)
    expect(t.s.target).toBe(0)
    expect(toastsShown().filter((text) => text.includes('已更新本章目标'))).toHaveLength(1)
  })
})

describe('modes', () => {
  it('leaving the page in minimal mode leaves minimal mode; focus mode outlasts it', async () => {
    const t = await opened()
    const ui = useUiStore()
    ui.toggleFocus()
    await ui.enterMinimal()
    t.wrapper.unmount()
    await flushPromises()
    expect(ui.minimalMode).toBe(false)
    expect(ui.focusMode).toBe(true)
    expect(document.body.classList.contains('minimal-mode')).toBe(false)
  })
})
