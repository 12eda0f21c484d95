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

/** Dialogs as promises, so stores and timers can take them as an argument. */
export interface DialogService {
  confirm(options: ConfirmOptions): Promise<boolean>
  alert(options: AlertOptions): Promise<void>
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
