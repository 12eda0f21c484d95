import { Extension } from '@tiptap/core'
import { PluginKey } from '@tiptap/pm/state'
import Suggestion from '@tiptap/suggestion'
import { isComposing } from '@/editor/pageOps'
import { MentionDropdown } from './mentionDropdown'
import { MAX_MENTION_ITEMS, type MentionSource, type RankedMention } from './mentionSource'

export interface SettingMentionOptions {
  /** The ranked settings for a query; without one nothing is offered. */
  source: MentionSource | null
}

export const settingMentionKey = new PluginKey('settingMention')

/** Typing "@" (after any character: Chinese puts no blank before it) offers the book's settings. */
export const SettingMention = Extension.create<SettingMentionOptions>({
  name: 'settingMention',

  addOptions() {
    return { source: null }
  },

  addProseMirrorPlugins() {
    const source = this.options.source
    const plugin = Suggestion<RankedMention, RankedMention>({
      editor: this.editor,
      pluginKey: settingMentionKey,
      char: '@',
      allowedPrefixes: null,
      allowSpaces: false,
      items: async ({ query }) => (source ? (await source(query)).slice(0, MAX_MENTION_ITEMS) : []),
      command: ({ editor, range, props }) => {
        editor.chain().focus().deleteRange(range).insertSettingRef({ id: Number(props.id), type: props.type, name: props.name }).run()
      },
      render: () => {
        let dropdown: MentionDropdown | null = null
        let drawn = false
        return {
          onStart: (props) => {
            dropdown = new MentionDropdown()
            dropdown.box.style.visibility = 'hidden'
            if (!props.loading) {
              dropdown.update({ items: props.items, query: props.query, rect: props.clientRect ?? null, pick: props.command })
              dropdown.box.style.visibility = ''
              drawn = true
            }
          },
          onUpdate: (props) => {
            // While a query is being answered the rows of the last answer stay.
            if (!dropdown || props.loading) return
            dropdown.update({ items: props.items, query: props.query, rect: props.clientRect ?? null, pick: props.command })
            if (!drawn) dropdown.box.style.visibility = ''
            drawn = true
          },
          onKeyDown: ({ event }) => {
            if (event.key === 'Escape' || event.key === 'Esc') {
              // Closing the dropdown is all this Escape does; the page's own Escape never sees it.
              event.preventDefault()
              event.stopPropagation()
              return true
            }
            return dropdown?.keyDown(event) ?? false
          },
          onExit: () => {
            dropdown?.destroy()
            dropdown = null
            drawn = false
          },
        }
      },
    })
    // The keys that commit or cancel an input-method composition belong to the input method.
    const handleKeyDown = plugin.props.handleKeyDown
    plugin.props.handleKeyDown = function (view, event) {
      if (isComposing(event) || view.composing) return false
      return handleKeyDown?.call(this, view, event) ?? false
    }
    return [plugin]
  },
})
