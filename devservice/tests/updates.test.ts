import { execFileSync } from 'node:child_process'
import { createHash, createPublicKey, verify } from 'node:crypto'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { request } from 'node:https'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startClient, type Client } from './support.js'

let client: Client
beforeAll(async () => void (client = await startClient()))
afterAll(() => client.close())
beforeEach(() => client.reset())

async function control(path: string, body: unknown) {
  const res = await fetch(client.service.origin + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  return { status: res.status, body: await res.json() }
}

/** Checks a published signature the way the shell does, with the key the control call answered. */
function verifySigned(pubkey: string, signatureB64: string, file: Buffer) {
  const keyLines = Buffer.from(pubkey, 'base64').toString().split('\n')
  const key = Buffer.from(keyLines[1]!, 'base64')
  const sigLines = Buffer.from(signatureB64, 'base64').toString().split('\n')
  const sig = Buffer.from(sigLines[1]!, 'base64')
  const spki = Buffer.concat([Buffer.from('302a300506032b6570032100', 'hex'), key.subarray(10)])
  const publicKey = createPublicKey({ key: spki, format: 'der', type: 'spki' })
  const comment = sigLines[2]!.replace('trusted comment: ', '')
  return {
    algorithm: sig.subarray(0, 2).toString(),
    sameKeyId: sig.subarray(2, 10).equals(key.subarray(2, 10)),
    file: verify(null, createHash('blake2b512').update(file).digest(), publicKey, sig.subarray(10)),
    global: verify(null, Buffer.concat([sig.subarray(10), Buffer.from(comment)]), publicKey, Buffer.from(sigLines[3]!, 'base64')),
    comment,
  }
}

describe('update feed', () => {
  it('answers no update until one is published, without a token', async () => {
    const res = await client.call('GET', '/api/mobile/desktop/update-manifest?platform=linux&arch=x86_64&version=0.42.4', undefined, { token: null })
    expect(res).toEqual({ status: 200, body: expect.objectContaining({ code: 200, data: null }) })
  })

  it('publishes a package signed at that moment with a fresh key', async () => {
    const { body: published } = await control('/__control/updates', { version: '0.43.0', body: '修复：崩溃', size: 5000 })
    const feed = (await client.call('GET', '/api/mobile/desktop/update-manifest', undefined, { token: null })).body.data
    expect(feed).toMatchObject({ version: '0.43.0', body: '修复：崩溃', package: { size: 5000 } })
    const pkg = await fetch(feed.package.url)
    expect(pkg.headers.get('content-length')).toBe('5000')
    const bytes = Buffer.from(await pkg.arrayBuffer())
    expect(verifySigned(published.pubkey, feed.package.signature, bytes)).toEqual({
      algorithm: 'ED',
      sameKeyId: true,
      file: true,
      global: true,
      comment: expect.stringMatching(/^timestamp:\d+\tfile:quillora-0\.43\.0-linux-x86_64\tversion:0\.43\.0$/),
    })
  })

  it('serves each tampered form so that exactly its own check fails', async () => {
    const check = async (tamper: string) => {
      const { body: published } = await control('/__control/updates', { version: '0.43.0', size: 4096, tamper })
      const feed = (await client.call('GET', '/api/mobile/desktop/update-manifest', undefined, { token: null })).body.data
      const bytes = Buffer.from(await (await fetch(feed.package.url)).arrayBuffer())
      return { size: feed.package.size, served: bytes.length, ...verifySigned(published.pubkey, feed.package.signature, bytes) }
    }
    expect(await check('flip')).toMatchObject({ served: 4096, file: false, global: true })
    expect(await check('key-id')).toMatchObject({ sameKeyId: false })
    expect(await check('comment')).toMatchObject({ file: true, global: false })
    expect(await check('other-version')).toMatchObject({ file: true, global: true, comment: expect.stringContaining('version:0.41.0') })
    expect(await check('other-target')).toMatchObject({ global: true, comment: expect.stringContaining('quillora-0.43.0-windows-x86_64') })
    expect(await check('algorithm')).toMatchObject({ algorithm: 'Ex' })
    expect(await check('truncate')).toMatchObject({ size: 4096, served: 2048 })
    expect(await check('oversize')).toMatchObject({ size: 4096, served: 8192 })
    expect((await control('/__control/updates', { version: '0.43.0', tamper: 'nonsense' })).status).toBe(400)
  })

  it('serves a package without its length when asked', async () => {
    await control('/__control/updates', { version: '0.43.0', size: 100, content_length: false })
    const feed = (await client.call('GET', '/api/mobile/desktop/update-manifest', undefined, { token: null })).body.data
    const pkg = await fetch(feed.package.url)
    expect(pkg.headers.get('content-length')).toBeNull()
    expect(Buffer.from(await pkg.arrayBuffer()).length).toBe(100)
  })
})

describe('release notes', () => {
  it('answers the notes per platform without a token, as the control sets them', async () => {
    const seeded = await client.call('GET', '/api/desktop/release-notes', undefined, { token: null })
    expect(seeded.body.data.macos).toMatchObject({ version: '0.42.4', changelog: expect.stringContaining('新增') })
    await control('/__control/release-notes', { version: '0.43.0', changelog: '修复：x' })
    expect((await client.call('GET', '/api/desktop/release-notes', undefined, { token: null })).body.data.macos).toEqual({ version: '0.43.0', changelog: '修复：x' })
  })
})

describe('HTTPS listener', () => {
  it('serves the same service over TLS with the certificate it was given', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'devservice-tls-'))
    try {
      execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
        '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem')], { stdio: 'ignore' })
      const cert = readFileSync(join(dir, 'cert.pem'))
      const tls = await startClient({ tls: { cert, key: readFileSync(join(dir, 'key.pem')) } })
      try {
        await fetch(tls.service.origin + '/__control/updates', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ version: '0.43.0' }) })
        const body = await new Promise<string>((resolve, reject) => {
          request(`${tls.service.tlsOrigin}/api/mobile/desktop/update-manifest`, { ca: cert }, (res) => {
            let text = ''
            res.on('data', (c) => (text += c))
            res.on('end', () => resolve(text))
          }).on('error', reject).end()
        })
        // Addresses in its answers are of the listener that was asked.
        expect(JSON.parse(body).data.package.url.startsWith(`${tls.service.tlsOrigin}/api/mobile/desktop/packages/`)).toBe(true)
      } finally {
        await tls.close()
      }
    } finally {
      rmSync(dir, { recursive: true, force: true })
    }
  })
})
