export { BRIDGE_NAME, currentWindowLabel, getBridge, hasShell, invoke, ShellUnavailableError } from './bridge'
export type { ShellBridge } from './bridge'
export { currentWindow, ShellWindow } from './window'
export type { SizedValue, SizeUnit, WindowSize } from './window'
