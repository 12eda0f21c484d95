import { Extension } from '@tiptap/core'
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state'
import { Decoration, DecorationSet } from '@tiptap/pm/view'
import { replaceWithPlainText } from './plainText'

export interface AiDiffState {
  active: boolean
  from: number
  to: number
  newText: string
}

const INITIAL: AiDiffState = { active: false, from: 0, to: 0, newText: '' }

export const aiDiffKey = new PluginKey<AiDiffState>('ai-diff-preview')

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    aiDiffPreview: {
      showAiDiff: (from: number, to: number, newText: string) => ReturnType
      acceptAiDiff: () => ReturnType
      rejectAiDiff: () => ReturnType
    }
  }
}

export function aiDiffState(state: EditorState): AiDiffState {
  return aiDiffKey.getState(state) ?? INITIAL
}

export const AiDiffPreview = Extension.create({
  name: 'aiDiffPreview',

  addCommands() {
    return {
      showAiDiff:
        (from, to, newText) =>
        ({ tr, state, dispatch }) => {
          const size = state.doc.content.size
          const a = Math.max(0, Math.min(from, size))
          const b = Math.max(a, Math.min(to, size))
          if (dispatch) tr.setMeta(aiDiffKey, { active: true, from: a, to: b, newText })
          return true
        },
      acceptAiDiff:
        () =>
        ({ state, dispatch }) => {
          const diff = aiDiffState(state)
          if (!diff.active) return false
          if (dispatch) {
            const tr = replaceWithPlainText(state, diff.newText, diff.from, diff.to)
            dispatch(tr.setMeta(aiDiffKey, INITIAL))
          }
          return true
        },
      rejectAiDiff:
        () =>
        ({ tr, dispatch }) => {
          if (dispatch) tr.setMeta(aiDiffKey, INITIAL)
          return true
        },
    }
  },

  addKeyboardShortcuts() {
    // While a change is previewed, Enter belongs to its acceptance, not to a new paragraph.
    return { Enter: () => aiDiffState(this.editor.state).active }
  },

  addProseMirrorPlugins() {
    return [
      new Plugin<AiDiffState>({
        key: aiDiffKey,
        state: {
          init: () => INITIAL,
          apply(tr, value) {
            const meta = tr.getMeta(aiDiffKey) as AiDiffState | undefined
            if (meta) return meta
            if (value.active && tr.docChanged) {
              // Text typed at either end of a struck stretch stays outside it; an insertion point
              // moves past what is typed at it.
              const from = tr.mapping.map(value.from, 1)
              const to = value.to > value.from ? Math.max(from, tr.mapping.map(value.to, -1)) : from
              return { ...value, from, to }
            }
            return value
          },
        },
        props: {
          decorations(state) {
            const diff = aiDiffKey.getState(state)
            if (!diff?.active) return null
            const decorations: Decoration[] = []
            if (diff.to > diff.from) decorations.push(Decoration.inline(diff.from, diff.to, { class: 'ai-diff-old' }))
            decorations.push(
              Decoration.widget(
                diff.to,
                () => {
                  const span = document.createElement('span')
                  span.className = 'ai-diff-new'
                  span.contentEditable = 'false'
                  span.textContent = diff.newText
                  return span
                },
                { side: 1, ignoreSelection: true, key: `ai-diff-${diff.newText.length}-${diff.newText.slice(0, 16)}` },
              ),
            )
            return DecorationSet.create(state.doc, decorations)
          },
        },
      }),
    ]
  },
})
