import { h } from 'vue'
import { useMessage } from 'naive-ui'

export type ToastKind = 'success' | 'info' | 'warning' | 'error'

/** A loading toast that stays until it is closed; its text can change while it shows. */
export interface LoadingToast {
  setText(text: string): void
  close(): void
}

/** A toast with a bold line, an optional grey detail and an optional button; it stays until closed. */
export interface RichToastOptions {
  kind: ToastKind
  title: string
  detail?: string
  action?: { label: string; onClick: () => void }
}

export interface RichToast {
  close(): void
}

/** Toasts as a plain object, so stores and timers can take them as an argument. */
export interface ToastService {
  success(text: string): void
  /** `durationMs` keeps a longer notice up than the usual few seconds. */
  info(text: string, durationMs?: number): void
  warning(text: string): void
  error(text: string): void
  loading(text: string): LoadingToast
  persistent(options: RichToastOptions): RichToast
}

const actionStyle = {
  marginTop: '8px',
  color: '#fff',
  fontWeight: '700',
  fontSize: '12px',
  background: 'linear-gradient(135deg, #FF6B9D, #FF8BB5)',
  border: 'none',
  padding: '6px 14px',
  borderRadius: '999px',
  cursor: 'pointer',
}

/** The toast's content; texts are rendered as text, never as HTML. */
export function renderRichToast(options: RichToastOptions, close: () => void) {
  return h('div', { class: 'rich-toast' }, [
    h('div', { class: 'rich-toast-title', style: { fontWeight: '700', marginBottom: '4px' } }, options.title),
    options.detail
      ? h('div', { class: 'rich-toast-detail', style: { fontSize: '11px', color: '#666', lineHeight: '1.5', maxWidth: '280px' } }, options.detail)
      : null,
    options.action
      ? h(
          'button',
          {
            type: 'button',
            class: 'rich-toast-action',
            style: actionStyle,
            onClick: () => {
              close()
              options.action!.onClick()
            },
          },
          options.action.label,
        )
      : null,
  ])
}

/** Inside a component under the root's message provider. */
export function useToast(): ToastService {
  const message = useMessage()
  return {
    success: (text) => void message.success(text),
    info: (text, durationMs) => void message.info(text, durationMs === undefined ? undefined : { duration: durationMs }),
    warning: (text) => void message.warning(text),
    error: (text) => void message.error(text),
    loading(text) {
      const reactive = message.loading(text, { duration: 0 })
      return {
        setText: (next) => void (reactive.content = next),
        close: () => reactive.destroy(),
      }
    },
    persistent(options) {
      let destroy = () => {}
      const reactive = message[options.kind](() => renderRichToast(options, () => destroy()), { duration: 0, closable: true })
      destroy = () => reactive.destroy()
      return { close: destroy }
    },
  }
}

export interface RecordedLoading {
  texts: string[]
  closed: boolean
}

export interface RecordedRich {
  options: RichToastOptions
  closed: boolean
}

/** A toast service that records what it was asked to show; for tests and for code without a page. */
export function createRecordingToast(): ToastService & {
  shown: { kind: string; text: string }[]
  loadings: RecordedLoading[]
  riches: RecordedRich[]
} {
  const shown: { kind: string; text: string }[] = []
  const loadings: RecordedLoading[] = []
  const riches: RecordedRich[] = []
  const record = (kind: string) => (text: string) => void shown.push({ kind, text })
  return {
    shown,
    loadings,
    riches,
    success: record('success'),
    info: record('info'),
    warning: record('warning'),
    error: record('error'),
    loading(text) {
      const entry: RecordedLoading = { texts: [text], closed: false }
      loadings.push(entry)
      return { setText: (next) => void entry.texts.push(next), close: () => void (entry.closed = true) }
    },
    persistent(options) {
      const entry: RecordedRich = { options, closed: false }
      riches.push(entry)
      return { close: () => void (entry.closed = true) }
    },
  }
}
