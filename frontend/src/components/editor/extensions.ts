import type { AnyExtension } from '@tiptap/core'
import StarterKit from '@tiptap/starter-kit'
import Image from '@tiptap/extension-image'
import Link from '@tiptap/extension-link'
import { Table, TableCell, TableHeader, TableRow } from '@tiptap/extension-table'
import { TaskItem, TaskList } from '@tiptap/extension-list'
import { Placeholder } from '@tiptap/extensions'
import { Plugin, PluginKey } from '@tiptap/pm/state'
import { Extension } from '@tiptap/core'
import { AiDiffPreview } from './aiDiffPreview'
import { guardAutolink } from './autolinkGuard'
import { SettingReference, type SettingReferenceOptions } from './settingReference'
import { SettingMention } from './settingMention'
import type { MentionSource } from './mentionSource'

export const DEFAULT_PLACEHOLDER = '从这里开始写吧'

export interface EditorExtensionOptions {
  placeholder?: string
  currentBookId?: number | null
  onClickRef?: SettingReferenceOptions['onClickRef']
  /** The settings offered after "@"; without it "@" offers nothing. */
  mentionSource?: MentionSource | null
}

// Links are edited, not followed: a click (with or without modifier keys) never navigates.
const LinkClickGuard = Extension.create({
  name: 'linkClickGuard',
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('linkClickGuard'),
        props: {
          handleDOMEvents: {
            click: (_view, event) => {
              const a = (event.target as Element | null)?.closest?.('a[href]')
              if (a) event.preventDefault()
              return false
            },
            auxclick: (_view, event) => {
              if ((event.target as Element | null)?.closest?.('a[href]')) event.preventDefault()
              return false
            },
          },
        },
      }),
    ]
  },
})

// Addresses still become links as they are typed; a keystroke within a word no longer walks the chapter for them.
export const GuardedLink = Link.extend({
  addProseMirrorPlugins() {
    return guardAutolink(this.parent?.() ?? [])
  },
})

/** The editor's schema and behaviour; also used headless by tests. */
export function createEditorExtensions(options: EditorExtensionOptions = {}): AnyExtension[] {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3] },
      codeBlock: { HTMLAttributes: { class: 'code-block' } },
      undoRedo: { depth: 100, newGroupDelay: 500 },
      // Underline has no Markdown form; offering it would lose the author's formatting on save.
      underline: false,
      link: false,
    }),
    GuardedLink.configure({
      openOnClick: false,
      autolink: true,
      linkOnPaste: true,
      HTMLAttributes: { target: '_blank', rel: 'noopener noreferrer' },
    }),
    Image.configure({
      inline: false,
      allowBase64: false,
      resize: false,
      HTMLAttributes: { class: 'md-image', loading: 'lazy' },
    }),
    // Task lists ("- [ ]") are part of chapter Markdown; without them a save drops the boxes.
    TaskList,
    TaskItem.configure({
      nested: true,
      // The engine's own item view leaves the type off; the styles and tests find items by it.
      HTMLAttributes: { 'data-type': 'taskItem' },
      a11y: { checkboxLabel: (node, checked) => `${checked ? '已完成' : '未完成'}：${node.textContent || '空任务'}` },
    }),
    Table.configure({ resizable: true, HTMLAttributes: { class: 'md-table' } }),
    TableRow,
    TableHeader,
    TableCell,
    Placeholder.configure({
      placeholder: options.placeholder ?? DEFAULT_PLACEHOLDER,
      emptyEditorClass: 'is-editor-empty',
    }),
    AiDiffPreview,
    SettingReference.configure({
      currentBookId: options.currentBookId ?? null,
      onClickRef: options.onClickRef ?? null,
    }),
    SettingMention.configure({ source: options.mentionSource ?? null }),
    LinkClickGuard,
  ]
}
