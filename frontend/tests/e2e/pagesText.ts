import { afterAll, expect } from 'vitest'
import type { Locator, Page } from 'playwright-core'
import { recordSummary } from './harness'

/**
 * What a failed row means for the author's text:
 * lost — typed or sent text is on the service nowhere and not offered back, or its failure was told as
 * nothing or as success; duplicated — the service holds it twice; misplaced — it landed or shows in
 * another note, conversation, dialog or period, or reads wrong there (engine English, a system prompt
 * as the companion's words, lines run together).
 */
export type TextFault = 'lost' | 'duplicated' | 'misplaced'

/**
 * The file's rows of the pages' text matrix. Each row runs its checks; a row that throws counts as
 * the fault it guards against and fails its test. The file leaves its line once all rows ran.
 */
export function pagesTextMatrix() {
  const rows: { name: string; fault: TextFault; failed: boolean }[] = []
  afterAll(() => {
    const count = (fault: TextFault) => rows.filter((r) => r.failed && r.fault === fault).length
    for (const r of rows.filter((x) => x.failed)) console.log(`  ${r.fault} in "${r.name}"`)
    recordSummary(`RELIABILITY pages_text scenarios=${rows.length} lost=${count('lost')} duplicated=${count('duplicated')} misplaced=${count('misplaced')}`)
  })
  return {
    async row(name: string, fault: TextFault, run: () => Promise<void>): Promise<void> {
      try {
        await run()
        rows.push({ name, fault, failed: false })
      } catch (error) {
        rows.push({ name, fault, failed: true })
        throw error
      }
    },
    /** For files whose scenarios collect problems instead of throwing: a row from its problems. */
    note(name: string, fault: TextFault, problems: string[]): void {
      rows.push({ name, fault, failed: problems.length > 0 })
    },
  }
}

export const DISCARD_TITLE = '放弃未保存的修改？'

/**
 * A dialog holding typed text: a mask click asks and "继续编辑" keeps the text; Esc asks again and
 * "放弃" closes it. Throws at the first step that went otherwise.
 */
export async function closingAsks(page: Page, dialog: Locator, field: Locator, typed: string): Promise<void> {
  const question = page.locator('.n-dialog', { hasText: DISCARD_TITLE })
  await page.mouse.click(4, 4)
  await question.waitFor()
  await question.getByRole('button', { name: '继续编辑' }).click()
  await question.waitFor({ state: 'detached' })
  expect(await dialog.isVisible()).toBe(true)
  expect(await field.inputValue()).toBe(typed)
  await field.press('Escape')
  await question.waitFor()
  await question.getByRole('button', { name: '放弃' }).click()
  await dialog.waitFor({ state: 'hidden' })
}
