import { readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'

/*
 * A desktop under the C locale resolves to this: digits without grouping, dates as M/D/YYYY.
 * Every formatter built without a locale, and every toLocale…String call without one, gets it here,
 * so a page that leans on the system locale shows up as a wrong text.
 */
const FOREIGN = 'en-US-u-va-posix'

type Formatter = typeof Intl.NumberFormat | typeof Intl.DateTimeFormat

function foreignByDefault<T extends Formatter>(real: T): T {
  const pick = (locales: unknown) => (locales === undefined ? FOREIGN : locales)
  return new Proxy(real, {
    construct: (target, [locales, options]) => new (target as any)(pick(locales), options),
    apply: (target, _self, [locales, options]) => (target as any)(pick(locales), options),
  })
}

function stubForeignSystem() {
  const { NumberFormat, DateTimeFormat } = Intl
  vi.stubGlobal('Intl', Object.create(Intl, {
    NumberFormat: { value: foreignByDefault(NumberFormat) },
    DateTimeFormat: { value: foreignByDefault(DateTimeFormat) },
  }))
  vi.spyOn(navigator, 'language', 'get').mockReturnValue('en-US')
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['en-US'])
  vi.stubEnv('LANG', 'en_US.UTF-8')
  vi.stubEnv('LC_ALL', 'C')
  vi.spyOn(Number.prototype, 'toLocaleString').mockImplementation(function (this: number, locales, options) {
    return new NumberFormat(locales ?? FOREIGN, options).format(this)
  })
  const dates = (fixed: Intl.DateTimeFormatOptions) =>
    function (this: Date, locales?: Intl.LocalesArgument, options?: Intl.DateTimeFormatOptions) {
      return new DateTimeFormat(locales ?? FOREIGN, { ...fixed, ...options }).format(this)
    }
  vi.spyOn(Date.prototype, 'toLocaleDateString').mockImplementation(dates({ year: 'numeric', month: 'numeric', day: 'numeric' }))
  vi.spyOn(Date.prototype, 'toLocaleString').mockImplementation(dates({ dateStyle: 'short', timeStyle: 'medium' }))
  vi.spyOn(Date.prototype, 'toLocaleTimeString').mockImplementation(dates({ timeStyle: 'medium' }))
}

// Dates are built from local fields, so the expected calendar day holds in any time zone.
const dec17 = new Date(2026, 11, 17, 23, 45)
const jan5 = new Date(2026, 0, 5, 0, 5)
const serviceTime = (d: Date) => d.toISOString()

describe('numbers and dates on a foreign system', () => {
  let format: typeof import('@/format')

  beforeAll(async () => {
    stubForeignSystem()
    vi.resetModules()
    format = await import('@/format')
  })

  afterAll(() => {
    vi.restoreAllMocks()
    vi.unstubAllGlobals()
    vi.unstubAllEnvs()
    vi.resetModules()
  })

  it('the stand-in system really reads numbers and dates its own way', () => {
    expect(navigator.language).toBe('en-US')
    expect(new Intl.NumberFormat().format(2_650_000)).toBe('2650000')
    expect(new Intl.DateTimeFormat().format(dec17)).toBe('12/17/2026')
    expect((2_650_000).toLocaleString()).toBe('2650000')
    expect(dec17.toLocaleDateString()).toBe('12/17/2026')
  })

  it('owns the locale', () => expect(format.LOCALE).toBe('zh-CN'))

  it.each([
    [0, '0'],
    [999, '999'],
    [1_000, '1,000'],
    [2_650_000, '2,650,000'],
    [-12_345, '-12,345'],
    [1_234.5, '1,234.5'],
  ])('counts %d as %s', (n, text) => expect(format.formatCount(n)).toBe(text))

  it.each([
    ['2026/12/17', 'a late evening', dec17],
    ['2026/1/5', 'a single-digit month and day', jan5],
    ['2026/1/5', 'milliseconds', jan5.getTime()],
    ['', 'an unreadable date', new Date('gestern')],
    ['', 'NaN', Number.NaN],
  ])('dates as "%s": %s', (text, _name, at) => expect(format.formatDate(at)).toBe(text))

  it('every page helper shows the zh-CN form', async () => {
    const { formatWords } = await import('@/industry/ranking')
    const { thousands } = await import('@/stats/derive')
    const workspace = await import('@/workspace/format')
    const notebooks = await import('@/notebooks/format')
    const { importedToast } = await import('@/bookshelf/importWizard')
    const { localDate } = await import('@/worldbuild/settingTypes')
    const practice = await import('@/practice/format')
    const { messageTime } = await import('@/friends/format')
    const { noteAge } = await import('@/components/tool-dock/notes/quickNotes')
    const later = new Date(2027, 2, 1, 12).getTime()

    expect([
      formatWords(2_650_000),
      thousands(2_650_000.4),
      workspace.formatChars(9_999),
      notebooks.groupedCount(12_345),
      importedToast({ book_id: 1, chapters_count: 3, total_words: 123_456 }, 3).text,
      workspace.relativeTime(serviceTime(dec17), later),
      notebooks.hubWhen(serviceTime(dec17), later),
      localDate(serviceTime(dec17)),
      practice.relativeTime(serviceTime(dec17), later),
      practice.deadlineDate(serviceTime(jan5)),
      messageTime(serviceTime(dec17), new Date(later)),
      noteAge(serviceTime(dec17), later),
    ]).toEqual([
      '2,650,000',
      '2,650,000',
      '9,999',
      '12,345',
      '已导入：3 章 · 123,456 字',
      '2026/12/17',
      '2026/12/17',
      '2026/12/17',
      '2026/12/17',
      '2026/1/5',
      '2026/12/17',
      '2026/12/17',
    ])
  })
})

describe('format.ts is the only door to the locale', () => {
  // jsdom's URL will not make a file path, so walk up from this file's own.
  const src = join(dirname(fileURLToPath(import.meta.url)), '../../../src')
  const LOCALE_CALL = /\.toLocale(?:Date|Time)?String\s*\(|new\s+Intl\s*\.\s*(?:NumberFormat|DateTimeFormat)\b/

  function sources(dir: string): string[] {
    return readdirSync(dir).flatMap((name) => {
      const path = join(dir, name)
      if (statSync(path).isDirectory()) return sources(path)
      return /\.(ts|vue)$/.test(name) ? [path] : []
    })
  }

  it('catches each way of reaching the system locale', () => {
    for (const line of ['n.toLocaleString()', "d.toLocaleDateString('en-US')", 'd.toLocaleTimeString()', 'new Intl.NumberFormat(undefined)', 'new Intl.DateTimeFormat()']) {
      expect(LOCALE_CALL.test(line), line).toBe(true)
    }
  })

  it('no file under src but format.ts formats with a locale of its own', () => {
    const files = sources(src)
    expect(files.length).toBeGreaterThan(50)
    const offenders = files
      .map((path) => relative(src, path).split('\\').join('/'))
      .filter((name) => name !== 'format.ts' && LOCALE_CALL.test(readFileSync(join(src, name), 'utf8')))
    expect(offenders).toEqual([])
  })
})
