import { h } from 'vue'
import { useDialog } from 'naive-ui'

export interface ConfirmOptions {
  title: string
  content: string
  positiveText?: string
  negativeText?: string
  /** Red confirm button for destructive actions. */
  danger?: boolean
  /** When false, Esc and the mask do not close the dialog; the author must pick an answer. */
  closable?: boolean
}

export interface AlertOptions {
  title: string
  content: string
  positiveText?: string
}

export interface ChoiceOptions {
  title: string
  /** Line breaks in the text are kept. */
  content: string
  positiveText: string
  negativeText: string
}

/** Which of two named answers was picked; null when the dialog was closed without one. */
export type Choice = 'positive' | 'negative' | null

/** Dialogs as promises, so stores and timers can take them as an argument. */
export interface DialogService {
  confirm(options: ConfirmOptions): Promise<boolean>
  alert(options: AlertOptions): Promise<void>
  /** A warning with two answers that both mean something, where closing it is a third. */
  choose(options: ChoiceOptions): Promise<Choice>
}

export function useDialogService(): DialogService {
  const dialog = useDialog()
  return {
    confirm(options) {
      return new Promise<boolean>((resolve) => {
        let settled = false
        const settle = (value: boolean) => {
          if (!settled) {
            settled = true
            resolve(value)
          }
        }
        const open = options.danger ? dialog.error : dialog.warning
        open({
          title: options.title,
          content: options.content,
          positiveText: options.positiveText ?? '确定',
          negativeText: options.negativeText ?? '取消',
          closable: options.closable ?? true,
          maskClosable: options.closable ?? true,
          closeOnEsc: options.closable ?? true,
          onPositiveClick: () => settle(true),
          onNegativeClick: () => settle(false),
          onClose: () => settle(false),
          onMaskClick: () => settle(false),
          onAfterLeave: () => settle(false),
        })
      })
    },
    choose(options) {
      return new Promise<Choice>((resolve) => {
        let settled = false
        const settle = (value: Choice) => {
          if (!settled) {
            settled = true
            resolve(value)
          }
        }
        dialog.warning({
          title: options.title,
          content: () => h('div', { style: 'white-space: pre-line' }, options.content),
          positiveText: options.positiveText,
          negativeText: options.negativeText,
          onPositiveClick: () => settle('positive'),
          onNegativeClick: () => settle('negative'),
          onClose: () => settle(null),
          onMaskClick: () => settle(null),
          onEsc: () => settle(null),
          onAfterLeave: () => settle(null),
        })
      })
    },
    alert(options) {
      return new Promise<void>((resolve) => {
        dialog.info({
          title: options.title,
          content: options.content,
          positiveText: options.positiveText ?? '知道了',
          onPositiveClick: () => resolve(),
          onAfterLeave: () => resolve(),
        })
      })
    },
  }
}
