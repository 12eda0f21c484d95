import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import { storageGet, storageSet } from '@/storage'

export const THEME_KEY = 'quillora_theme'
export type ThemeMode = 'light' | 'dark' | string

function apply(mode: ThemeMode): void {
  storageSet(THEME_KEY, mode)
  document.documentElement.setAttribute('data-theme', mode)
}

export const useThemeStore = defineStore('theme', () => {
  const mode = ref<ThemeMode>(storageGet(THEME_KEY) ?? 'light')
  apply(mode.value)
  watch(mode, apply, { flush: 'sync' })

  function toggle(): void {
    mode.value = mode.value === 'light' ? 'dark' : 'light'
  }

  function set(next: ThemeMode): void {
    mode.value = next
  }

  return { mode, toggle, set }
})
