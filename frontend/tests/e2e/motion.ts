import type { Locator, Page } from 'playwright-core'

/**
 * Waits until nothing on the page is still moving in or out (a dialog opening, a card lifting under
 * the pointer). A click on something still moving is retried by Playwright after longer and longer
 * pauses; waiting for the movement's own end is shorter, and on a busy machine the click lands where
 * it aims. Endless animations (spinners) and paused ones are not waited for.
 */
export function motionEnded(page: Page): Promise<void> {
  return page.evaluate(() => {
    const moving = document
      .getAnimations()
      .filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().iterations !== Infinity)
      .map((a) => a.finished.catch(() => undefined))
    // A long movement of its own (a progress bar) is not waited out: the click then waits as it would anyway.
    return Promise.race([Promise.all(moving), new Promise((r) => setTimeout(r, 2_000))]).then(() => undefined)
  })
}

/**
 * Waits until `target` and what holds it (a dialog's modal container) have finished moving in or
 * out; movement elsewhere on the page is not waited for.
 */
export function ownMotionEnded(target: Locator): Promise<void> {
  return target.evaluate((el) =>
    Promise.all(
      (el.closest('.n-modal-container') ?? el)
        .getAnimations({ subtree: true })
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => undefined)),
    ).then(() => undefined),
  )
}

/** Clicks `target` once it shows and the page has stopped moving. */
export async function clickSettled(target: Locator): Promise<void> {
  await target.waitFor()
  await motionEnded(target.page())
  await target.click()
}
