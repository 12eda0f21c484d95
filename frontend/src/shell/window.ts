import { currentWindowLabel, invoke } from './bridge'

export type SizeUnit = 'logical' | 'physical'

export interface WindowSize {
  width: number
  height: number
}

export interface SizedValue extends WindowSize {
  unit: SizeUnit
}

/** Typed window operations of one window, by label. */
export class ShellWindow {
  constructor(readonly label: string) {}

  private call<T>(op: string, extra: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${op}`, { label: this.label, ...extra })
  }

  /** Client-area size in physical pixels. */
  innerSize(): Promise<WindowSize> {
    return this.call('inner_size')
  }
  /** Frame size in physical pixels. */
  outerSize(): Promise<WindowSize> {
    return this.call('outer_size')
  }
  scaleFactor(): Promise<number> {
    return this.call('scale_factor')
  }
  /** Sets the client-area size in the given unit. */
  setSize(size: SizedValue): Promise<void> {
    return this.call('set_size', { value: { type: size.unit === 'physical' ? 'Physical' : 'Logical', width: size.width, height: size.height } })
  }
  setAlwaysOnTop(value: boolean): Promise<void> {
    return this.call('set_always_on_top', { value })
  }
  setDecorations(value: boolean): Promise<void> {
    return this.call('set_decorations', { value })
  }
  setResizable(value: boolean): Promise<void> {
    return this.call('set_resizable', { value })
  }
  show(): Promise<void> {
    return this.call('show')
  }
  hide(): Promise<void> {
    return this.call('hide')
  }
  setFocus(): Promise<void> {
    return this.call('set_focus')
  }
  unminimize(): Promise<void> {
    return this.call('unminimize')
  }
  isVisible(): Promise<boolean> {
    return this.call('is_visible')
  }
  startDragging(): Promise<void> {
    return this.call('start_dragging')
  }
}

export function currentWindow(): ShellWindow {
  return new ShellWindow(currentWindowLabel())
}
