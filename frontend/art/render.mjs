// Renders the SVG drawings in this folder into frontend/public with the system Chromium.
// Run: node art/render.mjs (from frontend/)
import { readFileSync, writeFileSync, copyFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const here = (f) => fileURLToPath(new URL(f, import.meta.url))
const out = (f) => fileURLToPath(new URL(`../public/${f}`, import.meta.url))

const jobs = [
  { svg: 'logo.svg', file: 'logo.png', w: 512, h: 512, transparent: true },
  { svg: 'mascot.svg', file: 'mascot.png', w: 256, h: 256 },
  { svg: 'tuli-avatar.svg', file: 'tuli-avatar.png', w: 240, h: 240 },
  { svg: 'bg-login.svg', file: 'bg-login.jpg', w: 1920, h: 1200, jpeg: true },
]

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] })
try {
  for (const job of jobs) {
    const page = await browser.newPage({ viewport: { width: job.w, height: job.h } })
    const svg = readFileSync(here(job.svg), 'utf8')
    await page.setContent(`<html><body style="margin:0;background:transparent">${svg}</body></html>`)
    const shot = await page.screenshot({
      type: job.jpeg ? 'jpeg' : 'png',
      quality: job.jpeg ? 84 : undefined,
      omitBackground: !!job.transparent,
      clip: { x: 0, y: 0, width: job.w, height: job.h },
    })
    writeFileSync(out(job.file), shot)
    await page.close()
    console.log(job.file, shot.length, 'bytes')
  }
} finally {
  await browser.close()
}
copyFileSync(here('favicon.svg'), out('favicon.svg'))
