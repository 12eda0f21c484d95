import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'

const upload = vi.hoisted(() => ({ finish: null as ((path: string) => void) | null, warnings: [] as string[] }))
vi.mock('@/api/feedback', () => ({
  uploadImage: () => new Promise<string>((resolve) => (upload.finish = resolve)),
}))
vi.mock('@/components/editor/notices', () => ({
  useEditorNotices: () => ({ warning: (t: string) => upload.warnings.push(t), error: () => undefined, loading: () => () => undefined }),
}))

import MarkdownEditor from '@/components/MarkdownEditor.vue'
import { UPLOAD_TEXT } from '@/components/editor/imageUpload'

// jsdom lays nothing out; the editor scrolls its caret into view after an insert.
beforeAll(() => {
  const none = () => Object.assign([], { item: () => null }) as unknown as DOMRectList
  Range.prototype.getClientRects ??= none
  Range.prototype.getBoundingClientRect ??= () => new DOMRect()
})

afterEach(() => {
  document.body.innerHTML = ''
  upload.finish = null
  upload.warnings.length = 0
})

async function chooseImage(wrapper: ReturnType<typeof mount>): Promise<void> {
  const input = wrapper.get('input.md-file-input').element as HTMLInputElement
  const files = [new File([new Uint8Array(8)], '灯塔.png', { type: 'image/png' })]
  Object.defineProperty(input, 'files', { value: files, configurable: true })
  input.dispatchEvent(new Event('change'))
  await flushPromises()
}

describe('an image uploading while the editor changes documents', () => {
  it.each([
    ['another document shown meanwhile: dropped with a notice', '乙的笔记', false],
    ['the same document: inserted', null, true],
  ] as const)('%s', async (_, next, inserted) => {
    const wrapper = mount(MarkdownEditor, { props: { modelValue: '甲的笔记', hideToolbar: true }, attachTo: document.body })
    await chooseImage(wrapper)
    expect(upload.finish).not.toBeNull()
    if (next !== null) await wrapper.setProps({ modelValue: next })
    upload.finish!('/i/灯塔.png')
    await flushPromises()
    const emitted = (wrapper.emitted('update:modelValue') ?? []).map((e) => e[0] as string)
    const html = wrapper.get('.ProseMirror').element.innerHTML
    expect(html.includes('灯塔.png')).toBe(inserted)
    expect(emitted.some((md) => md.includes('灯塔.png'))).toBe(inserted)
    expect(upload.warnings).toEqual(inserted ? [] : [UPLOAD_TEXT.otherDocument])
    if (next !== null) expect(html).toContain('乙的笔记')
    wrapper.unmount()
  })
})
