import { describe, expect, it } from 'vitest'
import type { WebElement } from 'selenium-webdriver'
import { colourCount, paintedShot, SHELL_VERSION, type Lane } from './harness'
import { useLane } from './useLane'

// The account pages' main roads in the authors' engine: about, profile, statistics, feedback and
// its review. Each page is its own test: under a busy machine a first load and a first screenshot
// (fonts rasterised for the first time) each take many seconds.

let lane: Lane
useLane((l) => (lane = l))

/** Clicks the first element matching css whose text holds text, once it is there. */
async function clickText(css: string, text: string): Promise<void> {
  const el = await lane.waitFor(
    (selector: string, wanted: string) => [...document.querySelectorAll(selector)].find((e) => e.textContent!.includes(wanted)),
    undefined,
    css,
    text,
  )
  // The page's element comes back over the wire as the driver's handle to it.
  await lane.click(el as unknown as WebElement)
}

async function expectPainted(name: string, css: string): Promise<void> {
  const { png, rects, blank } = await paintedShot(lane, css, name)
  expect(rects.length).toBeGreaterThan(0)
  expect(colourCount(png)).toBeGreaterThan(8)
  expect(blank).toEqual([])
}

describe('account pages in the shell', () => {
  it('about shows the running version and the questions', async () => {
    await lane.signIn()
    await lane.open('#/about')
    await lane.waitFor((v: string) => document.querySelector('.ab-version')?.textContent === `v${v}`, undefined, SHELL_VERSION)
    await expectPainted('about-light', '.ab-title, .ab-version, .ab-row-label')
    await clickText('.ab-row', '常见问题 Q&A')
    await lane.waitFor(() => document.querySelectorAll('.ab-faq-q').length === 5)
    await expectPainted('about-faq-light', '.ab-faq-q')
  })

  it('profile shows the author and their figures', async () => {
    await lane.signIn()
    await lane.open('#/profile')
    await lane.waitFor(() => document.querySelector('.pp-handle')?.textContent === '@linmo')
    await expectPainted('profile-light', '.pp-name, .pp-handle, .pp-signature')
  })

  it('statistics draw the year, the line and the bars in both themes', async () => {
    await lane.signIn()
    for (const theme of ['light', 'dark'] as const) {
      await lane.setTheme(theme)
      await lane.open('#/stats')
      await lane.waitFor(() => document.querySelectorAll('.sp-week').length === 53 && document.querySelectorAll('.sp-dot').length === 30)
      await expectPainted(`stats-${theme}`, '.sp-number, .sp-heading, .sp-heat-scroll, .sp-chart, .sp-book-name')
    }
    await lane.setTheme('light')
  })

  it('feedback lists the tickets and opens one with its note and screenshots', async () => {
    await lane.signIn()
    await lane.open('#/feedback')
    await lane.waitFor(() => document.querySelectorAll('.fb-card').length === 3)
    await expectPainted('feedback-light', '.fb-card-title')
    await clickText('.fb-card', '断网后自动保存提示一直转圈')
    await lane.waitFor(() => !!document.querySelector('.fb-detail .fb-note-box') && document.querySelectorAll('.fb-detail .fb-shot img').length === 2)
    await expectPainted('feedback-detail-light', '.fb-detail .fb-note-box')
  })

  it('the review lists every ticket with its figures for a reviewer', async () => {
    await lane.signIn(2)
    await lane.open('#/admin/feedback')
    await lane.waitFor(() => document.querySelectorAll('.fa-card').length === 4 && !!document.querySelector('.fa-figures'))
    await expectPainted('feedback-admin-light', '.fa-card, .fa-figures')
  })
})
