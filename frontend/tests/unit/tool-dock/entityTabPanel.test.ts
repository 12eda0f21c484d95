import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import type { Setting } from '@/api/worldbuild'

const api = vi.hoisted(() => ({
  listSettings: vi.fn(),
  getSetting: vi.fn(),
  createSetting: vi.fn(),
  listEntities: vi.fn(),
}))
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('@/api/worldbuild', async (orig) => ({
  ...(await orig<object>()),
  worldbuild: { listSettings: api.listSettings, getSetting: api.getSetting, createSetting: api.createSetting },
}))
vi.mock('@/api/notebook', async (orig) => ({ ...(await orig<object>()), notebook: { listEntities: api.listEntities } }))
vi.mock('@/services/toast', async (orig) => ({ ...(await orig<object>()), useToast: () => toast }))
vi.mock('vue-router', () => ({ useRouter: () => ({ push: vi.fn() }) }))

// The dialog as plain markup, so the test reads what it was handed.
vi.mock('@/components/tool-dock/entities/EntityDetailModal.vue', () => ({
  default: defineComponent({
    props: ['visible', 'setting', 'entity', 'adopting'],
    emits: ['close'],
    setup: (props, { emit }) => () =>
      h('div', [
        h('div', { class: 'detail', 'data-visible': String(props.visible) }, props.setting?.name ?? props.entity?.name ?? ''),
        h('button', { class: 'detail-close', onClick: () => emit('close') }),
      ]),
  }),
}))

import EntityTab from '@/components/tool-dock/tabs/EntityTab.vue'

const record = (id: number, name: string): Setting =>
  ({ id, type: 'character', name, aliases: [], summary: null, content: null, importance: 5, linked_entity_id: null, cover_url: '', meta: null, updated_at: '' }) as Setting

const props = { bookId: 1, chapterId: 101, totalWords: 0, totalChapters: 0, chapterTarget: 0, live: ref({ chapterWords: 0, sessionWords: 0, activeSeconds: 0, idleSeconds: 0, cursorText: '' }), entityType: 'character' }

beforeEach(() => {
  vi.useFakeTimers()
  api.listSettings.mockResolvedValue({ items: [record(1, '沈棠'), record(2, '周海生')], counts: {} })
  api.listEntities.mockResolvedValue([])
})
afterEach(() => {
  vi.useRealTimers()
  vi.clearAllMocks()
})

describe('entity tab detail dialog', () => {
  it('a second card click wins over the first one\'s late answer', async () => {
    let answerFirst!: (s: Setting) => void
    api.getSetting.mockImplementationOnce(() => new Promise((r) => (answerFirst = r))).mockResolvedValueOnce(record(2, '周海生（全）'))
    const wrapper = mount(EntityTab, { props })
    await flushPromises()
    const cards = wrapper.findAll('.setting-card')
    await cards[0]!.trigger('click')
    await cards[1]!.trigger('click')
    await flushPromises()
    answerFirst(record(1, '沈棠（全）'))
    await flushPromises()
    expect(wrapper.find('.detail').text()).toBe('周海生（全）')
  })

  it('opening again within the closing animation keeps the new contents', async () => {
    api.getSetting.mockImplementation(async (id: number) => record(id, id === 1 ? '沈棠' : '周海生'))
    const wrapper = mount(EntityTab, { props })
    await flushPromises()
    await wrapper.findAll('.setting-card')[0]!.trigger('click')
    await flushPromises()
    await wrapper.find('.detail-close').trigger('click')
    expect(wrapper.find('.detail').attributes('data-visible')).toBe('false')
    expect(wrapper.find('.detail').text()).toBe('沈棠')
    await vi.advanceTimersByTimeAsync(100)
    await wrapper.findAll('.setting-card')[1]!.trigger('click')
    await flushPromises()
    await vi.advanceTimersByTimeAsync(300)
    expect(wrapper.find('.detail').attributes('data-visible')).toBe('true')
    expect(wrapper.find('.detail').text()).toBe('周海生')
  })

  it('falls back to the card\'s record when the full one fails to load', async () => {
    api.getSetting.mockRejectedValue(new Error('网络错误'))
    const wrapper = mount(EntityTab, { props })
    await flushPromises()
    await wrapper.findAll('.setting-card')[0]!.trigger('click')
    await flushPromises()
    expect(wrapper.find('.detail').text()).toBe('沈棠')
    expect(wrapper.find('.detail').attributes('data-visible')).toBe('true')
  })
})
