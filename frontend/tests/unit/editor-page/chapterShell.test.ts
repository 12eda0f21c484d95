import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import ChapterShell from '@/components/editor-page/ChapterShell.vue'
import { ChapterText } from '@/editor/chapterText'

function shell() {
  const wrapper = mount(ChapterShell, {
    props: { title: '第一章', text: new ChapterText(), bookId: 1 },
    global: { stubs: { MarkdownEditor: true } },
    attachTo: document.body,
  })
  const input = wrapper.get('input.chapter-title-input').element as HTMLInputElement
  return { wrapper, input }
}

afterEach(() => {
  document.body.innerHTML = ''
})

describe('chapter title field', () => {
  it('drafts the title on input, but not while a pinyin composition is unfinished', async () => {
    const { wrapper, input } = shell()
    input.value = '第一章 w'
    input.dispatchEvent(new InputEvent('input', { isComposing: true }))
    expect(wrapper.emitted('title-input')).toBeUndefined()
    input.value = '第一章 雾'
    input.dispatchEvent(new CompositionEvent('compositionend', { data: '雾' }))
    input.dispatchEvent(new InputEvent('input', { isComposing: false }))
    expect(wrapper.emitted('title-input')).toEqual([['第一章 雾'], ['第一章 雾']])
  })

  it.each([
    { name: 'Enter confirming a composition', init: { key: 'Enter', isComposing: true }, leaves: false },
    { name: 'Enter reported as keyCode 229', init: { key: 'Enter', keyCode: 229 }, leaves: false },
    { name: 'a plain Enter', init: { key: 'Enter' }, leaves: true },
  ])('$name', ({ init, leaves }) => {
    const { wrapper, input } = shell()
    input.focus()
    input.dispatchEvent(new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true }))
    expect(document.activeElement === input).toBe(!leaves)
    expect(wrapper.emitted('title-blur')?.length ?? 0).toBe(leaves ? 1 : 0)
  })
})
