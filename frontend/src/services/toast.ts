import { useMessage } from 'naive-ui'

/** Toasts as a plain object, so stores and timers can take them as an argument. */
export interface ToastService {
  success(text: string): void
  info(text: string): void
  warning(text: string): void
  error(text: string): void
}

/** Inside a component under the root's message provider. */
export function useToast(): ToastService {
  const message = useMessage()
  return {
    success: (text) => void message.success(text),
    info: (text) => void message.info(text),
    warning: (text) => void message.warning(text),
    error: (text) => void message.error(text),
  }
}

/** A toast service that records what it was asked to show; for tests and for code without a page. */
export function createRecordingToast(): ToastService & { shown: { kind: string; text: string }[] } {
  const shown: { kind: string; text: string }[] = []
  const record = (kind: string) => (text: string) => void shown.push({ kind, text })
  return { shown, success: record('success'), info: record('info'), warning: record('warning'), error: record('error') }
}
