import { afterEach, describe, expect, it } from 'vitest'
import { BUILTIN_API_BASE, getApiBase, STORAGE_KEYS } from '@/config'

afterEach(() => localStorage.clear())

describe('getApiBase', () => {
  it.each([
    ['absent', null, BUILTIN_API_BASE],
    ['empty', '', BUILTIN_API_BASE],
    ['only blanks', '   \t ', BUILTIN_API_BASE],
    ['https origin', 'https://staging.example.com', 'https://staging.example.com'],
    ['https origin with port and trailing slash', 'https://staging.example.com:8443/', 'https://staging.example.com:8443'],
    ['http on 127.0.0.1', 'http://127.0.0.1:8787', 'http://127.0.0.1:8787'],
    ['http on localhost', 'http://localhost:9000', 'http://localhost:9000'],
    ['http on another host', 'http://evil.example.com', BUILTIN_API_BASE],
    ['http on a LAN address', 'http://192.168.1.5:8787', BUILTIN_API_BASE],
    ['a host name that only starts like loopback', 'http://127.0.0.1.evil.example', BUILTIN_API_BASE],
    ['javascript URL', 'javascript:alert(1)', BUILTIN_API_BASE],
    ['not a URL', 'staging', BUILTIN_API_BASE],
    ['a path after the origin', 'https://staging.example.com/api', BUILTIN_API_BASE],
    ['credentials in the URL', 'https://user:pw@staging.example.com', BUILTIN_API_BASE],
  ])('override %s', (_label, stored, expected) => {
    if (stored !== null) localStorage.setItem(STORAGE_KEYS.apiBase, stored)
    expect(getApiBase()).toBe(expected)
  })

  it('reads the override anew on every call', () => {
    expect(getApiBase()).toBe(BUILTIN_API_BASE)
    localStorage.setItem(STORAGE_KEYS.apiBase, 'https://a.example')
    expect(getApiBase()).toBe('https://a.example')
    localStorage.removeItem(STORAGE_KEYS.apiBase)
    expect(getApiBase()).toBe(BUILTIN_API_BASE)
  })

  it('names the storage keys', () => {
    expect(STORAGE_KEYS).toEqual({ token: 'quillora_token', user: 'quillora_user', apiBase: 'quillora_api_base' })
  })
})
