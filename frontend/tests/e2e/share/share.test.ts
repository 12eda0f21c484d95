import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { deflateSync } from 'node:zlib'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { assemblePng, filterRows } from '@/share/png'
import { ARTIFACTS_DIR } from '../harness'
import { countColour, countDark, decodePng, type DecodedPng } from './decodePng'
import { startShareFixture, type ShareFixture } from './fixture'

let f: ShareFixture

beforeAll(async () => {
  f = await startShareFixture()
  mkdirSync(ARTIFACTS_DIR, { recursive: true })
})
afterAll(async () => {
  await f?.close()
})

const HAN = '天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜金生丽水玉出昆冈剑号巨阙珠称夜光'

/** `count` Han characters, no punctuation: every glyph is exactly one em wide in the CJK faces. */
function han(count: number, seed = 0): string {
  let out = ''
  for (let i = 0; i < count; i++) out += HAN[(i * 7 + seed) % HAN.length]
  return out
}

interface Options {
  mode?: string
  title?: string
  excerpt?: string
  fullText?: string
  author?: string
  meta?: string
}

function render(page: Page, options: Options): Promise<string> {
  return page.evaluate((o) => (window as any).__share.renderShareCard(o) as Promise<string>, options)
}

function bytesOf(dataUrl: string): Buffer {
  expect(dataUrl.startsWith('data:image/png;base64,')).toBe(true)
  return Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64')
}

function decode(dataUrl: string, artifact?: string): DecodedPng {
  const bytes = bytesOf(dataUrl)
  if (artifact) writeFileSync(`${ARTIFACTS_DIR}/${artifact}.png`, bytes)
  return decodePng(bytes)
}

/** Height of a long image with a one-line title and a meta line, from its paragraphs' line counts. */
function longHeight(lineCounts: number[]): number {
  return 90 + 124 + 44 + 58 + 8 + 36 + 18 + lineCounts.reduce((s, n) => s + 44 * n + 18, 0) + 24 + 220 + 44
}

const BRAND = '#A23B33'

/** An opaque PNG of seeded noise, which deflating cannot shrink: its file is as large as its pixels. */
function noisePng(width: number, height: number): Uint8Array {
  const scanlines = Buffer.alloc((width * 3 + 1) * height)
  let seed = 0x2545f491
  for (let i = 0; i < scanlines.length; i++) {
    if (i % (width * 3 + 1) === 0) continue // filter byte: none
    seed ^= seed << 13
    seed ^= seed >>> 17
    seed ^= seed << 5
    scanlines[i] = seed & 0xff
  }
  return assemblePng(width, height, deflateSync(scanlines, { level: 1 }))
}

const NINETY_PARAGRAPHS = Array.from({ length: 90 }, (_, i) => han(100, i))

describe('share card in Chromium', () => {
  it('draws the card at the screen ratio with CJK text, 360 characters of excerpt and the footer', async () => {
    const page = await f.open({ deviceScaleFactor: 2 })
    const url = await render(page, { title: '第一章风起', meta: '《山海》· 选段 361 字', excerpt: han(361), author: '林墨' })
    const png = decode(url, 'share-card')
    // 688 px holds 43 glyphs of 16 px: 361 characters cut to 360 plus "…" make 9 lines.
    const H = 56 + 38 + 12 + 24 + 18 + 28 * 9 + 24 + 140 + 56
    expect([png.width, png.height]).toEqual([1600, H * 2])

    const F = (H - 176) * 2
    expect(countColour(png, BRAND, 0, 0, 1600, 12)).toBeGreaterThan(1600 * 11)
    expect(countDark(png, 112, 130, 1500, 180)).toBeGreaterThan(500) // title
    for (let line = 0; line < 9; line++) {
      const baseline = (84 + 38 + 4 + 24 + 14 + 28 * line) * 2
      expect(countDark(png, 140, baseline - 30, 1490, baseline + 6, 150), `excerpt line ${line + 1}`).toBeGreaterThan(300)
    }
    expect(countDark(png, 112, F + 40, 600, F + 80)).toBeGreaterThan(300) // slogan
    const qr = [1296, F + 44, 1488, F + 236] as const
    expect(countColour(png, '#FFFFFF', ...qr, 2)).toBeGreaterThan(4000)
    expect(countColour(png, '#1F1F1F', ...qr, 2)).toBeGreaterThan(4000)
    await page.close()
  })

  it('draws a long image of a 30,000-character chapter in full, below the engine’s canvas limits', async () => {
    const page = await f.open({ deviceScaleFactor: 1 })
    const paragraphs = Array.from({ length: 300 }, (_, i) => han(100, i))
    const started = Date.now()
    const url = await render(page, { mode: 'long', title: '第九章长夜', meta: '《山海》 · 30000 字', fullText: paragraphs.join('\n\n'), author: '林墨' })
    const png = decode(url)
    // 662 px holds 26 glyphs of 25 px: every paragraph is 4 lines. Too tall for one canvas, so it
    // comes in bands.
    const H = longHeight(paragraphs.map(() => 4))
    expect([png.width, png.height]).toEqual([750, H])
    console.info(`30,000 characters: ${png.width} x ${png.height} in ${Date.now() - started} ms, ${bytesOf(url).length} bytes`)

    // Ink on every band's stretch of body text: no band is left blank.
    const bodyTop = 258 + 58 + 36 + 28
    const F = H - 234
    for (let y = bodyTop; y + 400 < F; y += 1000) {
      expect(countDark(png, 44, y, 706, y + 400, 150), `body at ${y}`).toBeGreaterThan(2000)
    }
    const lastBaseline = bodyTop + 28 + 299 * 194 + 3 * 44
    expect(countDark(png, 44, lastBaseline - 24, 706, lastBaseline + 4, 150)).toBeGreaterThan(300)
    expect(countDark(png, 44, F + 30, 400, F + 66)).toBeGreaterThan(200) // slogan
    expect(countColour(png, BRAND, 44, F + 108, 300, F + 126)).toBeGreaterThan(50) // host name
    expect(countColour(png, '#1F1F1F', 610, F + 30, 706, F + 126, 2)).toBeGreaterThan(1500) // QR
    await page.close()
  })

  it('keeps the screen ratio in bands when one canvas at that ratio would be too tall', async () => {
    const page = await f.open({ deviceScaleFactor: 2 })
    // 18,126 px tall: one canvas at ratio 1, but 36,252 rows at ratio 2.
    const url = await render(page, { mode: 'long', title: '第二章', meta: '9000 字', fullText: NINETY_PARAGRAPHS.join('\n') })
    const png = decode(url)
    const H = longHeight(NINETY_PARAGRAPHS.map(() => 4))
    expect([png.width, png.height]).toEqual([1500, H * 2])
    // Body text, at twice the size, across every edge between two bands of 2048 rows.
    for (let edge = 2048; edge + 400 < 2 * (H - 234); edge += 2048) {
      expect(countDark(png, 88, edge - 400, 1412, edge + 400, 150), `body around row ${edge}`).toBeGreaterThan(8000)
    }
    expect(countDark(png, 88, (H - 234 + 30) * 2, 800, (H - 234 + 66) * 2)).toBeGreaterThan(800) // slogan
    await page.close()
  })

  it('shows the logo clipped to a rounded square, or the brand square with the initial when the logo is missing', async () => {
    const page = await f.open()
    const options = { mode: 'long', title: '短文', fullText: han(30), author: '林墨' }
    f.logo = null
    const without = decode(await render(page, options), 'share-long-no-logo')
    expect(countColour(without, BRAND, 44, 118, 104, 178)).toBeGreaterThan(2400)
    // The white initial in the middle of the square.
    expect(countColour(without, '#FFFFFF', 59, 128, 89, 172, 40)).toBeGreaterThan(80)

    const green = new Uint8ClampedArray(64 * 64 * 4).fill(255)
    for (let i = 0; i < 64 * 64; i++) green.set([0x20, 0xb0, 0x40, 255], i * 4)
    f.logo = Buffer.from(assemblePng(64, 64, deflateSync(filterRows(green, 64, 64, new Uint8Array(64 * 3)))))
    try {
      const withLogo = decode(await render(page, options), 'share-long-logo')
      expect(countColour(withLogo, '#20B040', 44, 118, 104, 178, 8)).toBeGreaterThan(3000)
      expect(countColour(withLogo, BRAND, 44, 118, 104, 178)).toBeLessThan(50)
      // Rounded corners: the square's very corner shows the background, not the logo.
      expect(countColour(withLogo, '#20B040', 44, 118, 47, 121, 8)).toBe(0)
      expect([withLogo.width, withLogo.height]).toEqual([without.width, without.height])
    } finally {
      f.logo = null
    }
    await page.close()
  })
})

/**
 * Makes the page's canvases behave like an engine past its limits: above `maxPixels` a canvas
 * reads back transparent and encodes to "data:,", without any error.
 */
async function limitCanvases(page: Page, maxPixels: number): Promise<void> {
  await page.evaluate((limit) => {
    const tooBig = (c: HTMLCanvasElement) => c.width * c.height > limit
    const getImageData = CanvasRenderingContext2D.prototype.getImageData
    CanvasRenderingContext2D.prototype.getImageData = function (this: CanvasRenderingContext2D, ...args: [number, number, number, number]) {
      const data = getImageData.apply(this, args)
      if (tooBig(this.canvas)) data.data.fill(0)
      return data
    } as typeof getImageData
    const toDataURL = HTMLCanvasElement.prototype.toDataURL
    HTMLCanvasElement.prototype.toDataURL = function (this: HTMLCanvasElement, ...args: [string?, number?]) {
      return tooBig(this) ? 'data:,' : toDataURL.apply(this, args)
    } as typeof toDataURL
  }, maxPixels)
}

describe('an engine that silently fails on large canvases', () => {
  const card = { title: '第一章', excerpt: han(200), author: '林墨' }

  it('is caught after drawing and the card is drawn again at ratio 1', async () => {
    const page = await f.open({ deviceScaleFactor: 2 })
    // 200 characters make 5 excerpt lines: 1600 x 968 px at ratio 2, 800 x 484 at ratio 1.
    await limitCanvases(page, 1_000_000)
    const png = decode(await render(page, card))
    expect([png.width, png.height]).toEqual([800, 484])
    expect(countDark(png, 70, 150, 744, 400, 150)).toBeGreaterThan(2000)
    await page.close()
  })

  it('draws a long image at ratio 1 when its bands at the screen ratio come back blank', async () => {
    const page = await f.open({ deviceScaleFactor: 2 })
    // A band is 1500 x 2048 px at ratio 2 and 750 x 2048 at ratio 1.
    await limitCanvases(page, 2_000_000)
    const png = decode(await render(page, { mode: 'long', title: '第二章', meta: '9000 字', fullText: NINETY_PARAGRAPHS.join('\n') }))
    expect([png.width, png.height]).toEqual([750, longHeight(NINETY_PARAGRAPHS.map(() => 4))])
    expect(countDark(png, 44, png.height - 1200, 706, png.height - 300, 150)).toBeGreaterThan(2000)
    await page.close()
  })

  it('fails with a clear message instead of answering an empty picture', async () => {
    const page = await f.open({ deviceScaleFactor: 2 })
    await limitCanvases(page, 100_000)
    const outcome = await page.evaluate(async (o) => {
      try {
        return { ok: true, url: ((await (window as any).__share.renderShareCard(o)) as string).slice(0, 40) }
      } catch (error) {
        return { ok: false, message: (error as Error).message }
      }
    }, card)
    expect(outcome).toEqual({ ok: false, message: '图片过大（800 × 484），当前环境无法绘制' })
    // A long image painted in bands fails on the first blank band, too.
    const long = await page.evaluate(async () => {
      try {
        await (window as any).__share.renderShareCard({ mode: 'long', title: 't', fullText: 'x' })
        return 'drawn'
      } catch (error) {
        return (error as Error).message
      }
    })
    expect(long).toBe('图片第 1 行起的部分未能绘制')
    await page.close()
  })
})

describe('saving outside the shell', () => {
  it('downloads the PNG under its name with the picture’s bytes and answers null', async () => {
    const page = await f.open()
    // A file as large as a long image's, a few MB, made here: drawing one is the other rows' concern.
    const url = `data:image/png;base64,${Buffer.from(noisePng(750, 1600)).toString('base64')}`
    const [download, result] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate((u) => (window as any).__share.savePngFile(u, '长夜-长图.png'), url),
    ])
    expect(result).toBeNull()
    expect(download.suggestedFilename()).toBe('长夜-长图.png')
    expect(readFileSync((await download.path())!).equals(bytesOf(url))).toBe(true)
    await expect.poll(() => page.locator('a').count()).toBe(0)
    await page.close()
  })

  it('downloads text as UTF-8 under a ".txt" name and answers null', async () => {
    const page = await f.open()
    const text = await page.evaluate(() =>
      (window as any).__share.stripMarkdown('# 第一章\n\n他**终于**来了。\n\n-   一项\n\n<setting-ref data-id="1" data-type="character" data-name="沈&amp;青">沈&amp;青</setting-ref>'),
    )
    expect(text).toBe('第一章\n\n他终于来了。\n\n· 一项\n\n沈&青')
    const [download, result] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate((t) => (window as any).__share.saveTextFile(t, '第一章'), text),
    ])
    expect(result).toBeNull()
    expect(download.suggestedFilename()).toBe('第一章.txt')
    expect(readFileSync((await download.path())!, 'utf8')).toBe(text)
    await page.close()
  })
})
