import { createHash, generateKeyPairSync, randomBytes, sign, type KeyObject } from 'node:crypto'
import { readFileSync } from 'node:fs'
import type { State } from '../state.js'

/** The shell's target and architecture as its update query names them. */
export const UPDATE_TARGET = 'linux'

/** Ways a published package can be wrong, for the shell's refusal tests. */
export const TAMPERS = [
  'flip', // a byte of the package changed after signing
  'key-id', // the signature names another key
  'comment', // the trusted comment changed after signing
  'other-version', // properly signed, but for another version
  'other-target', // properly signed, but for another platform's file
  'algorithm', // an algorithm minisign does not have
  'truncate', // the download ends early
  'oversize', // more bytes than the feed announced
] as const
export type Tamper = (typeof TAMPERS)[number]

export interface Release {
  version: string
  body: string
  published_at: string
  /** What the feed announces. */
  size: number
  signature: string
  /** What the package address serves. */
  served: Buffer
  package_url: string | null
  content_length: boolean
  slow: boolean
}

export interface ReleaseNotesEntry {
  version: string
  changelog: string
}

export interface SigningKey {
  publicKey: KeyObject
  privateKey: KeyObject
  keyId: Buffer
}

export interface UpdatesArea {
  release: Release | null
  key: SigningKey | null
  notes: Record<string, ReleaseNotesEntry>
}

const DEFAULT_CHANGELOG = ['新增：码字统计页的热力图与近 30 天曲线', '修复：断网时自动保存偶尔失败', '优化：大书稿打开速度', '调整：反馈页的截图上限为 6 张'].join('\n')

const updatesArea = {
  name: 'updates',
  seed: (): UpdatesArea => ({
    release: null,
    key: null,
    notes: {
      macos: { version: '0.42.4', changelog: DEFAULT_CHANGELOG },
      windows: { version: '0.42.4', changelog: DEFAULT_CHANGELOG },
    },
  }),
}

export function updates(state: State): UpdatesArea {
  return state.area(updatesArea)
}

const b64 = (bytes: Buffer | string) => Buffer.from(bytes).toString('base64')

/** The public key as the shell's setting holds it: Base64 of the two-line minisign key file. */
function keyFile(publicKey: KeyObject, keyId: Buffer): string {
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32)
  const line = b64(Buffer.concat([Buffer.from('Ed'), keyId, raw]))
  return b64(`untrusted comment: minisign public key ${keyId.toString('hex').toUpperCase()}\n${line}\n`)
}

/** A minisign signature file, Base64-encoded as the feed carries it. */
function signatureFile(file: Buffer, comment: string, privateKey: KeyObject, keyId: Buffer, algorithm: string): string {
  const message = algorithm === 'ED' ? createHash('blake2b512').update(file).digest() : file
  const signature = sign(null, message, privateKey)
  const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey)
  const text =
    'untrusted comment: signature from minisign secret key\n' +
    `${b64(Buffer.concat([Buffer.from(algorithm), keyId, signature]))}\n` +
    `trusted comment: ${comment}\n${b64(global)}\n`
  return b64(text)
}

/** A package of `size` bytes that differs per version, for tests that need no real program. */
function fillerPackage(version: string, size: number): Buffer {
  const out = Buffer.alloc(size)
  const seed = Buffer.from(`quillora ${version} `)
  for (let i = 0; i < size; i++) out[i] = seed[i % seed.length]! ^ (i >> 8 & 0xff)
  return out
}

export interface PublishRequest {
  version: string
  body?: string
  size?: number
  package_file?: string
  tamper?: Tamper
  package_url?: string
  content_length?: boolean
  slow?: boolean
  arch?: string
  /** Sign with the key pair of the previous publication instead of a fresh one. */
  keep_key?: boolean
}

/** Makes a fresh key pair, signs the package at this moment and publishes it; answers the key. */
export function publish(state: State, req: PublishRequest): { pubkey: string } {
  const area = updates(state)
  if (!req.keep_key || !area.key) area.key = { ...generateKeyPairSync('ed25519'), keyId: randomBytes(8) }
  const { publicKey, privateKey, keyId } = area.key
  const file = req.package_file ? readFileSync(req.package_file) : fillerPackage(req.version, req.size ?? 64 * 1024)
  const arch = req.arch ?? 'x86_64'
  const tamper = req.tamper
  const signedVersion = tamper === 'other-version' ? '0.41.0' : req.version
  const signedTarget = tamper === 'other-target' ? 'windows' : UPDATE_TARGET
  const stamp = Math.floor(state.clock.now() / 1000)
  let comment = `timestamp:${stamp}\tfile:quillora-${signedVersion}-${signedTarget}-${arch}\tversion:${signedVersion}`
  const signingKeyId = tamper === 'key-id' ? Buffer.from(keyId.map((b) => b ^ 0xff)) : keyId
  let signature = signatureFile(file, comment, privateKey, signingKeyId, tamper === 'algorithm' ? 'Ex' : 'ED')
  if (tamper === 'comment') {
    comment = comment.replace(`version:${signedVersion}`, `version:${signedVersion}.1`)
    const lines = Buffer.from(signature, 'base64').toString().split('\n')
    lines[2] = `trusted comment: ${comment}`
    signature = b64(lines.join('\n'))
  }
  let served = file
  if (tamper === 'flip') {
    served = Buffer.from(file)
    served[Math.floor(served.length / 2)]! ^= 0x01
  } else if (tamper === 'truncate') {
    served = file.subarray(0, Math.floor(file.length / 2))
  } else if (tamper === 'oversize') {
    served = Buffer.concat([file, Buffer.alloc(4096, 0x41)])
  }
  area.release = {
    version: req.version,
    body: req.body ?? '',
    published_at: state.clock.iso(),
    size: file.length,
    signature,
    served,
    package_url: req.package_url ?? null,
    content_length: req.content_length !== false,
    slow: req.slow === true,
  }
  return { pubkey: keyFile(publicKey, keyId) }
}

export function packageName(release: Release): string {
  return `quillora-${release.version}-${UPDATE_TARGET}`
}
