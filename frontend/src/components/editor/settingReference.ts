import { Mark, mergeAttributes } from '@tiptap/core'
import { Plugin, PluginKey } from '@tiptap/pm/state'
import type { SettingRefPayload } from '@/markdown'

export interface SettingReferenceOptions {
  /** The book id of references inserted without one. */
  currentBookId: number | null
  /** Called on a click on a reference with a positive id; without it clicks are left alone. */
  onClickRef: ((ref: { id: number; type: string; name: string }) => void) | null
}

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    settingReference: {
      insertSettingRef: (ref: SettingRefPayload) => ReturnType
    }
  }
}

/** A non-zero number, else null. */
function idOf(value: string | null): number | null {
  if (value === null || value.trim() === '') return null
  const n = Number(value)
  return Number.isFinite(n) && n !== 0 ? n : null
}

export const SettingReference = Mark.create<SettingReferenceOptions>({
  name: 'settingReference',
  inclusive: false,

  addOptions() {
    return { currentBookId: null, onClickRef: null }
  },

  addAttributes() {
    return {
      id: {
        default: null,
        parseHTML: (el) => idOf(el.getAttribute('data-id')),
        renderHTML: (attrs) => (attrs.id == null ? {} : { 'data-id': String(attrs.id) }),
      },
      type: {
        default: 'character',
        parseHTML: (el) => el.getAttribute('data-type') || 'character',
        renderHTML: (attrs) => ({ 'data-type': attrs.type || 'character' }),
      },
      name: {
        default: '',
        parseHTML: (el) => el.getAttribute('data-name') || el.textContent || '',
        renderHTML: (attrs) => (attrs.name ? { 'data-name': attrs.name } : {}),
      },
      bookId: {
        default: null,
        parseHTML: (el) => idOf(el.getAttribute('data-book-id')),
        renderHTML: (attrs) => (attrs.bookId == null ? {} : { 'data-book-id': String(attrs.bookId) }),
      },
    }
  },

  // Only elements with a data-id are references; any other setting-ref reads as its text.
  parseHTML() {
    return [{ tag: 'setting-ref[data-id]' }]
  },

  renderHTML({ mark, HTMLAttributes }) {
    const type = (mark.attrs.type as string) || 'character'
    return ['setting-ref', mergeAttributes(HTMLAttributes, { class: `setting-ref setting-ref-${type}` }), 0]
  },

  addCommands() {
    return {
      insertSettingRef:
        (ref) =>
        ({ chain }) => {
          if (!ref || !ref.id || !ref.name) return false
          const attrs = {
            id: ref.id,
            type: ref.type || 'character',
            name: ref.name,
            bookId: ref.bookId ?? this.options.currentBookId ?? null,
          }
          // Nothing after the name: Chinese prose puts no blank after a name, and the mark is not
          // inclusive, so what is typed next stays outside the reference anyway.
          return chain()
            .insertContent([{ type: 'text', text: ref.name, marks: [{ type: this.name, attrs }] }])
            .run()
        },
    }
  },

  addProseMirrorPlugins() {
    const onClickRef = this.options.onClickRef
    if (!onClickRef) return []
    return [
      new Plugin({
        key: new PluginKey('settingReferenceClick'),
        props: {
          handleDOMEvents: {
            click: (view, event) => {
              const target = event.target as Element | null
              const el = target?.closest?.('setting-ref')
              if (!el || !view.dom.contains(el)) return false
              const id = Number(el.getAttribute('data-id'))
              if (!(id > 0)) return false
              event.preventDefault()
              event.stopPropagation()
              onClickRef({ id, type: el.getAttribute('data-type') || 'character', name: el.getAttribute('data-name') || el.textContent || '' })
              return true
            },
          },
        },
      }),
    ]
  },
})
