import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import * as authApi from '@/api/auth'
import type { User } from '@/api/types'
import { STORAGE_KEYS } from '@/config'
import { isUnauthorized } from '@/http'
import { endRealtimeSession, followStoredToken } from '@/realtime/session'
import { storageGet, storageGetJson, storageRemove, storageSet } from '@/storage'

/** How long the sidebar's sign-out waits for the service before it leaves anyway. */
export const LOGOUT_TIMEOUT_MS = 3_000

export const useAuthStore = defineStore('auth', () => {
  const token = ref<string | null>(storageGet(STORAGE_KEYS.token) || null)
  const user = ref<User | null>(storageGetJson<User>(STORAGE_KEYS.user))
  const loading = ref(false)
  const isLoggedIn = computed(() => !!token.value && !!user.value)

  function setToken(value: string | null): void {
    token.value = value
    if (value) storageSet(STORAGE_KEYS.token, value)
    else storageRemove(STORAGE_KEYS.token)
    // A new session starts once its user is known (finishWithToken); an ended one ends at once.
    if (!value) followStoredToken()
  }

  // A 401 clears only what storage holds: the sidebar keeps showing the author, and the next
  // navigation finds no stored token and goes to sign-in. The realtime session ends at once by itself.

  function setUser(value: User | null): void {
    user.value = value
    if (value) storageSet(STORAGE_KEYS.user, JSON.stringify(value))
    else storageRemove(STORAGE_KEYS.user)
  }

  async function finishWithToken(accessToken: string): Promise<void> {
    setToken(accessToken)
    try {
      setUser(await authApi.fetchCurrentUser())
    } finally {
      // The views that listen start over for this sign-in, with its user known where it could be read.
      followStoredToken()
    }
  }

  async function loginWithPassword(username: string, password: string): Promise<void> {
    loading.value = true
    try {
      const answer = await authApi.createAuthorization(username, password)
      await finishWithToken(answer.access_token)
    } finally {
      loading.value = false
    }
  }

  async function loginWithSms(verificationKey: string, verificationCode: string): Promise<void> {
    loading.value = true
    try {
      const answer = await authApi.createSmsAuthorization(verificationKey, verificationCode)
      await finishWithToken(answer.access_token)
    } finally {
      loading.value = false
    }
  }

  async function loginWithToken(accessToken: string): Promise<void> {
    await finishWithToken(accessToken)
  }

  /**
   * Reads the current user again; answers whether a session still stands. Only a 401 ends it: no
   * network, a time-out, a 5xx or a malformed answer keep token and user, and the page shows its own failure.
   */
  async function refresh(): Promise<boolean> {
    if (!token.value) return false
    const asked = token.value
    try {
      const fresh = await authApi.fetchCurrentUser()
      if (token.value === asked) setUser(fresh)
    } catch (error) {
      // Only the session that was asked about ends; a sign-in meanwhile keeps its own.
      if (isUnauthorized(error) && token.value === asked) {
        // http.ts has already dropped the refused token from storage; memory follows what storage holds.
        token.value = storageGet(STORAGE_KEYS.token) || null
        user.value = token.value ? storageGetJson<User>(STORAGE_KEYS.user) : null
        followStoredToken()
      }
    }
    return token.value !== null
  }

  async function logout(): Promise<void> {
    endRealtimeSession()
    await authApi.deleteCurrentAuthorization({ timeout: LOGOUT_TIMEOUT_MS })
    setToken(null)
    setUser(null)
  }

  return { token, user, loading, isLoggedIn, loginWithPassword, loginWithSms, loginWithToken, refresh, logout, setUser }
})
