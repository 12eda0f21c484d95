import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import type { Editor } from '@tiptap/core'
import type { ComponentPublicInstance } from 'vue'
import { fakeService } from './fakes'
import EditorPage from '@/pages/EditorPage.vue'
import MarkdownEditor from '@/components/MarkdownEditor.vue'
import ToolDock from '@/components/tool-dock/ToolDock.vue'
import { mountEditorPage, stubFrames, unmountPages } from './pageHarness'

const current = vi.hoisted(() => ({ service: null as ReturnType<typeof import('./fakes').fakeService> | null }))
vi.mock('@/api/chapters', async (original) => ({
  ...(await original<typeof import('@/api/chapters')>()),
  getBookStructure: (id: number) => current.service!.api.getBookStructure(id),
  getChapter: (id: number) => current.service!.api.getChapter(id),
  updateChapter: (id: number, fields: never) => current.service!.api.updateChapter(id, fields),
}))

beforeEach(() => {
  current.service = fakeService()
  localStorage.clear()
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
})
afterEach(() => {
  unmountPages()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

describe('what a keystroke renders of the editor page', () => {
  it('typing 100 keys renders the status bar, the dock\'s figures and the mascot at most once a frame, and the page and the dock itself never', async () => {
    const frames = stubFrames()
    // Every render of a mounted component, by name (beforeUpdate runs once before each).
    const renders = new Map<string, number>()
    const countRenders = {
      beforeUpdate(this: ComponentPublicInstance) {
        const type = this.$.type as { __name?: string; name?: string }
        const name = type.__name ?? type.name ?? '?'
        renders.set(name, (renders.get(name) ?? 0) + 1)
      },
    }
    const { wrapper } = await mountEditorPage({ path: '/editor/7/1', stubs: { MarkdownEditor: false }, mixins: [countRenders] })
    await flushPromises()
    frames.run()
    await flushPromises()
    const ed = (wrapper.findComponent(MarkdownEditor).vm as unknown as { editor(): Editor }).editor()!
    ed.commands.setTextSelection(ed.state.doc.content.size - 1)
    renders.clear()

    let framesRun = 0
    for (let key = 1; key <= 100; key++) {
      ed.view.dispatch(ed.state.tr.insertText('雾'))
      await flushPromises()
      // Several keystrokes fall into one frame, as they do when the machine is busy.
      if (key % 4 === 0) {
        frames.run()
        framesRun++
        await flushPromises()
      }
    }

    // The dock, its rail and the tab around the figures hand on one reference that does not change.
    for (const name of ['EditorPage', 'ToolDock', 'StatsTab']) expect(renders.get(name) ?? 0, name).toBe(0)
    for (const name of ['EditorStatusBar', 'EditorStatsPanel', 'MascotBubble']) {
      const n = renders.get(name) ?? 0
      expect(n, name).toBeGreaterThan(0)
      expect(n, name).toBeLessThanOrEqual(framesRun)
    }
    // What the frames carried is the typing's end state.
    const page = wrapper.findComponent(EditorPage)
    expect(page.findComponent({ name: 'MascotBubble' }).props('context')).toMatchObject({ wordsToday: 100 })
    const live = page.findComponent(ToolDock).props('live').value
    expect(live).toMatchObject({ sessionWords: 100, cursorText: `雾很大。${'雾'.repeat(100)}` })
    expect(page.find('.stats-figure[data-figure="session"] .figure-value').text()).toBe('100')
  })
})
