import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, ref } from 'vue'
import { EDITOR_FEATURE_HOOKS, type EditorFeatureHooks } from '@/editor/pageOps'
import { chooseTab, initialDockState, isTabLit, type ToolDockState } from '@/components/tool-dock/toolDockTabs'

// Stand-in panels with state of their own: a typed text, and how often each instance was built.
const built: string[] = []
function statefulPanel(name: string) {
  return defineComponent({
    props: { entityType: { type: String, default: '' }, bookId: { type: Number, default: 0 } },
    emits: ['insert', 'insertRef', 'edit-target'],
    setup(props, { emit }) {
      built.push(name)
      const typed = ref('')
      return () =>
        h('div', { class: `panel-${name}`, 'data-entity': props.entityType }, [
          h('input', { class: 'typed', value: typed.value, onInput: (e: Event) => (typed.value = (e.target as HTMLInputElement).value) }),
          h('button', { class: 'emit-insert', onClick: () => emit('insert', `from ${name}`) }),
          h('button', { class: 'emit-ref', onClick: () => emit('insertRef', { id: 7, type: 'character', name: '林默' }) }),
          h('button', { class: 'emit-target', onClick: () => emit('edit-target') }),
        ])
    },
  })
}
vi.mock('@/components/tool-dock/toolDockPanels', () => ({
  TOOL_DOCK_PANELS: {
    stats: statefulPanel('stats'),
    ai: statefulPanel('ai'),
    entity: statefulPanel('entity'),
    notes: statefulPanel('notes'),
    worldbuild: statefulPanel('worldbuild'),
  },
}))
const { default: ToolDock } = await import('@/components/tool-dock/ToolDock.vue')

const baseProps = {
  bookId: 1,
  chapterId: 101,
  totalWords: 100,
  totalChapters: 3,
  live: ref({ chapterWords: 10, sessionWords: 2, activeSeconds: 60, idleSeconds: 5, cursorText: 'x' }),
  chapterTarget: 0,
}

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  built.length = 0
})

async function mountDock(collapsed: boolean) {
  wrapper = mount(ToolDock, { props: { ...baseProps, collapsed }, attachTo: document.body })
  await flushPromises()
  return wrapper
}
const rail = (w: VueWrapper, key: string) => w.find(`.rail-tab[data-tab="${key}"]`)
const lit = (w: VueWrapper) => w.findAll('.rail-tab.is-active').map((b) => b.attributes('data-tab'))

describe('choosing a tab on the rail', () => {
  const cases: { name: string; from: ToolDockState; key: 'ai' | 'character'; collapsed: boolean; to: ToolDockState }[] = [
    { name: 'expanded: the key becomes active', from: { active: 'stats', flyout: null }, key: 'ai', collapsed: false, to: { active: 'ai', flyout: null } },
    { name: 'collapsed: opens the flyout and makes it active', from: { active: 'stats', flyout: null }, key: 'ai', collapsed: true, to: { active: 'ai', flyout: 'ai' } },
    { name: 'collapsed: the open flyout again closes it', from: { active: 'ai', flyout: 'ai' }, key: 'ai', collapsed: true, to: { active: 'ai', flyout: null } },
    { name: 'collapsed: another key moves the flyout', from: { active: 'ai', flyout: 'ai' }, key: 'character', collapsed: true, to: { active: 'character', flyout: 'character' } },
  ]
  it.each(cases)('$name', ({ from, key, collapsed, to }) => {
    expect(chooseTab(from, key, collapsed)).toEqual(to)
  })

  it('lights the active tab when expanded and only the flyout when collapsed', () => {
    const state: ToolDockState = { active: 'ai', flyout: null }
    expect(isTabLit(state, 'ai', false)).toBe(true)
    expect(isTabLit(state, 'ai', true)).toBe(false)
    expect(isTabLit({ active: 'ai', flyout: 'ai' }, 'ai', true)).toBe(true)
    expect(initialDockState()).toEqual({ active: 'stats', flyout: null })
  })
})

describe('the expanded dock', () => {
  it('keeps a tab’s state across switches and builds each panel once, on first showing', async () => {
    const w = await mountDock(false)
    expect(built).toEqual(['stats'])
    await rail(w, 'ai').trigger('click')
    await w.find('.panel-ai .typed').setValue('他为什么回来？')
    await rail(w, 'stats').trigger('click')
    expect(w.find('.panel-ai').exists()).toBe(false)
    await rail(w, 'ai').trigger('click')
    expect((w.find('.panel-ai .typed').element as HTMLInputElement).value).toBe('他为什么回来？')
    expect(built).toEqual(['stats', 'ai'])
    expect(lit(w)).toEqual(['ai'])
  })

  it('shows the three entity tabs in one panel instance that follows the entity type', async () => {
    const w = await mountDock(false)
    await rail(w, 'character').trigger('click')
    expect(w.find('.panel-entity').attributes('data-entity')).toBe('character')
    await rail(w, 'place').trigger('click')
    expect(w.find('.panel-entity').attributes('data-entity')).toBe('place')
    expect(built.filter((n) => n === 'entity')).toHaveLength(1)
    expect(w.find('.tool-dock-panel .panel-header').text()).toBe('场景')
  })

  it('passes the tab’s events through unchanged', async () => {
    const w = await mountDock(false)
    await w.find('.emit-insert').trigger('click')
    await w.find('.emit-ref').trigger('click')
    await w.find('.emit-target').trigger('click')
    expect(w.emitted('insert')).toEqual([['from stats']])
    expect(w.emitted('insertRef')).toEqual([[{ id: 7, type: 'character', name: '林默' }]])
    expect(w.emitted('edit-target')).toEqual([[]])
  })
})

describe('the collapsed dock’s flyout', () => {
  it('opens on its rail button, closes on it again, on Esc and on a click outside, and stays for clicks inside', async () => {
    const w = await mountDock(true)
    expect(w.find('.tool-dock-panel').exists()).toBe(false)
    await rail(w, 'ai').trigger('click')
    expect(w.find('.tool-dock-flyout .panel-ai').exists()).toBe(true)
    expect(lit(w)).toEqual(['ai'])
    await rail(w, 'ai').trigger('click')
    expect(w.find('.tool-dock-flyout').exists()).toBe(false)

    await rail(w, 'ai').trigger('click')
    const esc = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true })
    window.dispatchEvent(esc)
    await flushPromises()
    expect(esc.defaultPrevented).toBe(true)
    expect(w.find('.tool-dock-flyout').exists()).toBe(false)

    await rail(w, 'ai').trigger('click')
    await w.find('.tool-dock-flyout .typed').trigger('click')
    expect(w.find('.tool-dock-flyout').exists()).toBe(true)
    await w.find('.tool-dock-flyout-layer').trigger('click')
    expect(w.find('.tool-dock-flyout').exists()).toBe(false)
    expect(lit(w)).toEqual([])
  })

  it('on the editor page, one Esc does one thing: an Esc the page took leaves the flyout, the page’s hook closes it', async () => {
    const hooks: EditorFeatureHooks = {}
    const w = mount(ToolDock, { props: { ...baseProps, collapsed: true }, attachTo: document.body, global: { provide: { [EDITOR_FEATURE_HOOKS as symbol]: hooks } } })
    wrapper = w
    expect(hooks.closeDockFlyout?.()).toBe(false)
    await rail(w, 'ai').trigger('click')
    const taken = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true })
    taken.preventDefault()
    window.dispatchEvent(taken)
    await flushPromises()
    expect(w.find('.tool-dock-flyout').exists()).toBe(true)
    expect(hooks.closeDockFlyout?.()).toBe(true)
    await flushPromises()
    expect(w.find('.tool-dock-flyout').exists()).toBe(false)
    w.unmount()
    wrapper = null
    expect(hooks.closeDockFlyout).toBeUndefined()
  })

  it('builds a fresh panel at each opening and closes when the book changes', async () => {
    const w = await mountDock(true)
    await rail(w, 'notes').trigger('click')
    await w.find('.tool-dock-flyout .typed').setValue('一闪念')
    await rail(w, 'notes').trigger('click')
    await rail(w, 'notes').trigger('click')
    expect((w.find('.tool-dock-flyout .typed').element as HTMLInputElement).value).toBe('')
    await w.setProps({ bookId: 2 })
    expect(w.find('.tool-dock-flyout').exists()).toBe(false)
  })

  it('the collapse button closes the flyout and asks to expand; expanded, the flyout’s tab is shown', async () => {
    const w = await mountDock(true)
    expect(w.find('.rail-collapse').attributes('title')).toBe('展开工具')
    await rail(w, 'character').trigger('click')
    await w.find('.rail-collapse').trigger('click')
    expect(w.emitted('toggle')).toEqual([[]])
    expect(w.find('.tool-dock-flyout').exists()).toBe(false)
    await w.setProps({ collapsed: false })
    expect(w.find('.tool-dock-panel').attributes('data-panel')).toBe('character')
    expect(w.find('.rail-collapse').attributes('title')).toBe('收起工具')
    expect(lit(w)).toEqual(['character'])
  })
})
