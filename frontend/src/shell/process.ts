import { invoke } from './bridge'

/** Starts the program file anew (the updated one after an install) and ends this instance. */
export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart')
}
