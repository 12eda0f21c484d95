import { afterEach, describe, expect, it } from 'vitest'
import { getRealtimeEndpoint, REALTIME } from '@/config'

afterEach(() => localStorage.clear())

describe('realtime endpoint', () => {
  it('has a 32-character lowercase hex key', () => {
    expect(REALTIME.key).toMatch(/^[0-9a-f]{32}$/)
  })

  it.each([
    ['ws://127.0.0.1:40123', { host: '127.0.0.1', port: 40123, tls: false }],
    ['http://localhost:5000', { host: 'localhost', port: 5000, tls: false }],
    ['wss://127.0.0.2:8443', { host: '127.0.0.2', port: 8443, tls: true }],
    ['ws://[::1]:7000', { host: '[::1]', port: 7000, tls: false }],
  ])('takes the loopback override %s', (value, expected) => {
    localStorage.setItem('quillora_realtime_endpoint', value)
    expect(getRealtimeEndpoint()).toEqual({ ...expected, key: REALTIME.key })
  })

  it.each([
    ['another host', 'wss://evil.example:443'],
    ['a look-alike host', 'ws://127.0.0.1.evil.example:80'],
    ['credentials', 'ws://user:pw@127.0.0.1:4000'],
    ['a path', 'ws://127.0.0.1:4000/app'],
    ['another scheme', 'ftp://127.0.0.1:21'],
    ['no address', 'nonsense'],
    ['blank', '   '],
  ])('ignores an override with %s', (_name, value) => {
    localStorage.setItem('quillora_realtime_endpoint', value)
    expect(getRealtimeEndpoint()).toEqual({ ...REALTIME })
  })
})
