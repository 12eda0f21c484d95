import { computed, getCurrentInstance, inject, ref, type ComputedRef, type Ref } from 'vue'
import { matchedRouteKey, onBeforeRouteLeave, onBeforeRouteUpdate } from 'vue-router'
import { useDialogService, type ConfirmOptions, type DialogService } from './dialog'

/** The one question asked before typed text goes with a closing dialog or a page left. */
export const DISCARD_QUESTION = {
  title: '放弃未保存的修改？',
  content: '刚才输入的内容还没有保存，关闭后不会保留。',
  positiveText: '放弃',
  negativeText: '继续编辑',
} as const satisfies ConfirmOptions

/** The question with a body that names what would be lost. */
export function discardQuestion(content?: string): ConfirmOptions {
  return { ...DISCARD_QUESTION, content: content ?? DISCARD_QUESTION.content }
}

export interface CloseGuardOptions {
  /**
   * What the form holds now, as plain data (strings, numbers, arrays, plain objects). The guard compares
   * it with what it held when opened; only a difference asks.
   */
  snapshot: () => unknown
  dialogs: Pick<DialogService, 'confirm'>
  /** Body of the question; says what would be lost. */
  content?: string
  /** While true only the form's own code closes it (a save in flight owns the text). */
  busy?: () => boolean
  /** Called once the dialog closed, whichever way. */
  onClosed?: () => void
}

/** Names one opening of a dialog; a late answer closes only the opening it was asked from. */
export type Opening = number

export interface CloseGuard {
  /** Whether the dialog shows; bind through `modalProps`, change through `open`/`close`/`requestClose`. */
  readonly shown: Readonly<Ref<boolean>>
  /** Show the dialog with the form as it is now as its untouched state (fill the form first). */
  open(): Opening
  /** The form as it is now becomes its untouched state (after a load filled it, or a save kept it open). */
  settle(): void
  /** The current opening, for an answer to check it is still the one it belongs to. */
  opening(): Opening
  /** Typed text differs from what the dialog opened with. */
  dirty(): boolean
  /** Close without asking: "取消", or the form's text is saved. */
  close(): void
  /** Close without asking when `opening` is still the one shown; false when it is not. */
  closeOwn(opening: Opening): boolean
  /** Mask, Esc, close mark: closes an untouched form, asks first for a touched one. True when it closed. */
  requestClose(): Promise<boolean>
  /** For leaving the page: true when nothing typed is lost or the author chose to drop it (then it closes). */
  confirmLeave(): Promise<boolean>
  /** Spread onto an NModal (any preset) with `v-bind`: show, close rules and the close request. */
  readonly modalProps: ComputedRef<{
    show: boolean
    maskClosable: boolean
    closeOnEsc: boolean
    closable: boolean
    'onUpdate:show': (show: boolean) => void
  }>
}

/** The guard without a component: stores, sessions and tests hand it a dialog service. */
export function createCloseGuard(options: CloseGuardOptions): CloseGuard {
  const shown = ref(false)
  let baseline = ''
  let current: Opening = 0
  let asking: Promise<boolean> | null = null
  const text = () => JSON.stringify(options.snapshot() ?? null)
  const busy = () => options.busy?.() ?? false

  const dirty = () => shown.value && text() !== baseline

  function close(): void {
    if (!shown.value) return
    shown.value = false
    current++
    options.onClosed?.()
  }

  /** One question at a time: a second Esc while it shows waits for the same answer. */
  function ask(): Promise<boolean> {
    asking ??= options.dialogs.confirm(discardQuestion(options.content)).finally(() => {
      asking = null
    })
    return asking
  }

  async function mayGo(): Promise<boolean> {
    if (!dirty()) return true
    const mine = current
    const drop = await ask()
    // Closed or reopened while the question showed: what the answer was about is gone already.
    if (mine !== current) return true
    return drop
  }

  const self: CloseGuard = {
    shown,
    open() {
      baseline = text()
      current++
      shown.value = true
      return current
    },
    settle() {
      baseline = text()
    },
    opening: () => current,
    dirty,
    close,
    closeOwn(opening) {
      if (opening !== current || !shown.value) return false
      close()
      return true
    },
    async requestClose() {
      if (!shown.value) return true
      if (busy()) return false
      const mine = current
      if (!(await mayGo())) return false
      if (mine === current) close()
      return true
    },
    async confirmLeave() {
      if (!shown.value) return true
      if (!(await mayGo())) return false
      close()
      return true
    },
    modalProps: computed(() => {
      const locked = busy()
      return {
        show: shown.value,
        maskClosable: !locked,
        closeOnEsc: !locked,
        closable: !locked,
        'onUpdate:show': (show: boolean) => {
          if (!show) void self.requestClose()
        },
      }
    }),
  }
  return self
}

/**
 * The guard in a component: questions through the component's dialogs, and a route change (leaving
 * the page, or the page's route moving on) asks too while the dialog holds typed text.
 * Use it from the component that renders the dialog: `const { modalProps, ... } = useCloseGuard(...)`
 * and `<NModal v-bind="modalProps">`.
 */
export function useCloseGuard(options: Omit<CloseGuardOptions, 'dialogs'> & { dialogs?: CloseGuardOptions['dialogs'] }): CloseGuard {
  const dialogs = options.dialogs ?? useDialogService()
  const made = createCloseGuard({ ...options, dialogs })
  if (getCurrentInstance() && inject(matchedRouteKey, null)?.value) {
    onBeforeRouteLeave(() => made.confirmLeave())
    onBeforeRouteUpdate((to, from) => (to.fullPath === from.fullPath ? true : made.confirmLeave()))
  }
  return made
}
