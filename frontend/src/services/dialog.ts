import { getCurrentInstance, h, onBeforeUnmount, type VNodeChild } from 'vue'
import { useDialog, type DialogReactive } from 'naive-ui'

export interface ConfirmOptions {
  title: string
  content: string
  positiveText?: string
  negativeText?: string
  /** Red confirm button for destructive actions. */
  danger?: boolean
  /** When false, Esc and the mask do not close the dialog; the author must pick an answer. */
  closable?: boolean
  /** An offer rather than a warning: shown as information. */
  info?: boolean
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

/** A dialog whose title and body are rendered by the caller (texts as text, never as HTML). */
export interface RichDialogOptions {
  kind: 'success' | 'info' | 'warning'
  title: () => VNodeChild
  content: () => VNodeChild
  positiveText: string
}

/** How a rich dialog ended: its button, its close mark (or Esc), or taken away with its page. */
export type RichDialogEnd = 'positive' | 'closed' | 'dismissed'

/** Which of two named answers was picked; null when the dialog was closed without one. */
export type Choice = 'positive' | 'negative' | null

/** Dialogs as promises, so stores and timers can take them as an argument. */
export interface DialogService {
  confirm(options: ConfirmOptions): Promise<boolean>
  alert(options: AlertOptions): Promise<void>
  /** A warning with two answers that both mean something, where closing it is a third. */
  choose(options: ChoiceOptions): Promise<Choice>
  /** Absent in stand-ins that need no rich dialog. */
  rich?(options: RichDialogOptions): Promise<RichDialogEnd>
}

/** A dialog body as text whose line breaks show as lines. */
const keepLines = (text: string) => () => h('div', { class: 'dialog-lines', style: 'white-space: pre-line' }, text)

/**
 * Dialogs of the calling component. They close with it: a question left behind by a page that is gone
 * would have buttons that act on nothing, so it settles as closed without an answer.
 */
export function useDialogService(): DialogService {
  const naive = useDialog()
  const open = new Map<DialogReactive, () => void>()
  type Options = Parameters<typeof naive.warning>[0]
  const track = (show: (options: Options) => DialogReactive, options: Options, dismiss: () => void) => {
    const reactive = show({
      ...options,
      onAfterLeave: () => {
        open.delete(reactive)
        options.onAfterLeave?.()
      },
    })
    open.set(reactive, dismiss)
  }
  if (getCurrentInstance()) {
    onBeforeUnmount(() => {
      for (const [reactive, dismiss] of [...open]) {
        dismiss()
        reactive.destroy()
      }
      open.clear()
    })
  }
  const dialog = {
    warning: (options: Options, dismiss: () => void) => track((o) => naive.warning(o), options, dismiss),
    error: (options: Options, dismiss: () => void) => track((o) => naive.error(o), options, dismiss),
    info: (options: Options, dismiss: () => void) => track((o) => naive.info(o), options, dismiss),
    success: (options: Options, dismiss: () => void) => track((o) => naive.success(o), options, dismiss),
  }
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
        const show = options.danger ? dialog.error : options.info ? dialog.info : dialog.warning
        show({
          title: options.title,
          content: keepLines(options.content),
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
        }, () => settle(false))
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
          content: keepLines(options.content),
          positiveText: options.positiveText,
          negativeText: options.negativeText,
          onPositiveClick: () => settle('positive'),
          onNegativeClick: () => settle('negative'),
          onClose: () => settle(null),
          onMaskClick: () => settle(null),
          onEsc: () => settle(null),
          onAfterLeave: () => settle(null),
        }, () => settle(null))
      })
    },
    rich(options) {
      return new Promise<RichDialogEnd>((resolve) => {
        let settled = false
        const settle = (value: RichDialogEnd) => {
          if (!settled) {
            settled = true
            resolve(value)
          }
        }
        dialog[options.kind]({
          title: options.title,
          content: options.content,
          positiveText: options.positiveText,
          maskClosable: false,
          onPositiveClick: () => settle('positive'),
          onClose: () => settle('closed'),
          onEsc: () => settle('closed'),
          onAfterLeave: () => settle('dismissed'),
        }, () => settle('dismissed'))
      })
    },
    alert(options) {
      return new Promise<void>((resolve) => {
        dialog.info({
          title: options.title,
          content: keepLines(options.content),
          positiveText: options.positiveText ?? '知道了',
          onPositiveClick: () => resolve(),
          onAfterLeave: () => resolve(),
        }, () => resolve())
      })
    },
  }
}
