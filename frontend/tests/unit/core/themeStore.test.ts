import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useThemeStore } from '@/stores/theme'

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  localStorage.clear()
  document.documentElement.removeAttribute('data-theme')
})

describe('store theme', () => {
  it('starts light, applies a stored mode, and writes every change at once', () => {
    expect(useThemeStore().mode).toBe('light')
    expect(document.documentElement.dataset.theme).toBe('light')

    setActivePinia(createPinia())
    localStorage.setItem('quillora_theme', 'dark')
    const theme = useThemeStore()
    expect(document.documentElement.dataset.theme).toBe('dark')
    theme.toggle()
    expect(localStorage.getItem('quillora_theme')).toBe('light')
    expect(document.documentElement.dataset.theme).toBe('light')
    theme.set('sepia')
    theme.toggle()
    expect(theme.mode).toBe('light')
  })
})
