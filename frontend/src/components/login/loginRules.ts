/** 11 digits: a 1, then 3 to 9, then nine more. */
export const PHONE_PATTERN = /^1[3-9]\d{9}$/

export const SMS_RESEND_SECONDS = 60
export const QR_POLL_MS = 1500
export const QR_DEVICE_LABEL = '桌面端 · macOS'

export function isValidPhone(value: string): boolean {
  return PHONE_PATTERN.test(value)
}

/** The Enter that confirms an IME composition (pinyin) is not a submit. */
export function isImeEnter(event: KeyboardEvent): boolean {
  return event.isComposing || event.keyCode === 229
}
