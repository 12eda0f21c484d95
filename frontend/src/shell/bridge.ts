// Relative imports only: the shell's own test page bundles these bindings without the app.
import { AuthorError } from '../authorError'

/** The local texts of the shell bindings; `LOCAL_ERROR_TEXT` carries them beside its own. */
export const SHELL_ERROR_TEXT = {
  /** A desktop-only feature used in a plain browser. */
  outsideDesktop: '请在桌面应用中使用此功能',
} as const

/**
 * The desktop shell's IPC bridge. The shell defines this object on `window` before the app runs,
 * only in top-level pages of its own origin; in a plain browser it is absent.
 */
export const BRIDGE_NAME = '__quilloraBridge'

export interface ShellBridge {
  /** Label of the window this page runs in ("main" or "overlay"). */
  readonly label: string
  invoke(command: string, args?: Record<string, unknown>, payload?: ArrayBuffer | Uint8Array): Promise<unknown>
  /** Registers a receiver of native-to-page events; its id goes to the command that sends them. */
  channel?(receiver: (value: unknown) => void): number
  closeChannel?(id: number): void
}

export function getBridge(): ShellBridge | null {
  if (typeof window === 'undefined') return null
  const bridge = (window as unknown as Record<string, unknown>)[BRIDGE_NAME] as ShellBridge | undefined
  return bridge && typeof bridge.invoke === 'function' ? bridge : null
}

/** The shell counts as present when its bridge object exists on `window`. */
export function hasShell(): boolean {
  return getBridge() !== null
}

export class ShellUnavailableError extends AuthorError {
  constructor() {
    super(SHELL_ERROR_TEXT.outsideDesktop)
    this.name = 'ShellUnavailableError'
  }
}

/** A shell command's refusal that the shell worded for the author. */
export class ShellError extends AuthorError {
  constructor(text: string) {
    super(text)
    this.name = 'ShellError'
  }
}

const HAN = /\p{Script=Han}/u

/**
 * The error of a shell refusal. The shell writes what the author should read as a Chinese sentence;
 * the rest (bad arguments, unknown commands, system texts) is English and stays technical.
 */
function shellFailure(error: unknown): Error {
  const text = error instanceof Error ? error.message : String(error)
  return HAN.test(text) ? new ShellError(text) : new Error(text)
}

/**
 * Calls a shell command; rejects with `ShellError` when the shell worded its refusal for the author,
 * a plain Error with the shell's technical text otherwise, or ShellUnavailableError outside it.
 */
export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  payload?: ArrayBuffer | Uint8Array,
): Promise<T> {
  const bridge = getBridge()
  if (!bridge) throw new ShellUnavailableError()
  try {
    return (await bridge.invoke(command, args, payload)) as T
  } catch (error) {
    throw shellFailure(error)
  }
}

export function currentWindowLabel(): string {
  return getBridge()?.label ?? 'main'
}

/** A native-to-page event channel: pass `id` to the command, call `close` once it has answered. */
export interface EventChannel {
  id: number
  close(): void
}

export function openChannel(receiver: (value: unknown) => void): EventChannel {
  const bridge = getBridge()
  if (!bridge) throw new ShellUnavailableError()
  if (typeof bridge.channel !== 'function') throw new Error('this shell has no event channels')
  const id = bridge.channel(receiver)
  return { id, close: () => bridge.closeChannel?.(id) }
}
