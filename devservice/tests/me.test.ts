import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { localDateKey } from '../src/areas/writing.js'
import { startClient, type Client } from './support.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(() => c.reset())

const profile = async (token?: string) => (await c.call('GET', '/api/mobile/me/profile', undefined, { token })).body.data
const patch = (body: unknown, token?: string) => c.call('PATCH', '/api/mobile/me/profile', body, { token })
const activity = async (days: number | string, token?: string) => c.call('GET', `/api/mobile/me/writing-activity?days=${days}`, undefined, { token })

describe('profile', () => {
  it('changes only the keys sent', async () => {
    const before = (await profile()).user
    const r = await patch({ daily_word_goal: 1500 })
    expect(r.status).toBe(200)
    expect(r.body.data.user).toEqual({ ...before, daily_word_goal: 1500 })
    expect((await profile()).user).toEqual({ ...before, daily_word_goal: 1500 })

    await patch({ signature: '', name: '  墨白 ' })
    const after = (await profile()).user
    expect(after).toEqual({ ...before, daily_word_goal: 1500, signature: '', name: '墨白' })
    // The session's user follows the new name.
    expect((await c.call('GET', '/api/v1/user')).body.name).toBe('墨白')
    await patch({ daily_word_goal: null })
    expect((await profile()).user.daily_word_goal).toBeNull()
  })

  it.each([
    ['an empty name', { name: '  ' }],
    ['a name of 31 characters', { name: '墨'.repeat(31) }],
    ['a handle starting with a digit', { handle: '9lives' }],
    ['a handle of 2 characters', { handle: 'ab' }],
    ['a handle of 31 characters', { handle: 'a'.repeat(31) }],
    ['a handle with a dash', { handle: 'lin-mo' }],
    ['a signature of 201 characters', { signature: '字'.repeat(201) }],
    ['an introduction of 1,001 characters', { introduction: '字'.repeat(1001) }],
    ['a goal above 50,000', { daily_word_goal: 50_001 }],
    ['a negative goal', { daily_word_goal: -1 }],
    ['a fractional goal', { daily_word_goal: 10.5 }],
    ['a goal as text', { daily_word_goal: '1000' }],
    ['a signature that is no text', { signature: 5 }],
  ])('refuses %s with 422 and a message, changing nothing', async (_name, body) => {
    const before = await profile()
    const r = await patch({ ...body, introduction: (body as { introduction?: string }).introduction ?? '同时改的简介' })
    expect(r.status).toBe(422)
    expect(r.body.message).toMatch(/\S/)
    expect(await profile()).toEqual(before)
  })

  it('accepts the limits themselves', async () => {
    const r = await patch({ name: '墨'.repeat(30), handle: `a${'b'.repeat(29)}`, signature: '字'.repeat(200), introduction: '字'.repeat(1000), daily_word_goal: 50_000 })
    expect(r.status).toBe(200)
    expect(await patch({ handle: 'Abc', daily_word_goal: 0 })).toMatchObject({ status: 200, body: { data: { user: { handle: 'Abc', daily_word_goal: 0 } } } })
  })

  it('keeps handles unique across users, whatever the letter case', async () => {
    const reviewer = c.service.state.issueToken(2)
    expect((await patch({ handle: 'LinMo' }, reviewer)).status).toBe(422)
    expect((await patch({ handle: 'reviewer_2' }, reviewer)).status).toBe(200)
    // One's own handle may be sent again.
    expect((await patch({ handle: 'linmo' })).status).toBe(200)
  })

  it('counts words and books from the shelf, and the reviewer has none', async () => {
    const books = (await c.call('GET', '/api/mobile/notebook/my/books')).body.data.items as { words_count: number }[]
    const { stats } = await profile()
    expect(stats.books).toBe(books.length)
    expect(stats.total_words).toBe(books.reduce((s, b) => s + b.words_count, 0))
    expect(stats.total_words).toBeGreaterThan(0)
    expect((await profile(c.service.state.issueToken(2))).stats).toEqual({ total_words: 0, books: 0, follows: 0, fans: 0 })
  })
})

describe('avatar', () => {
  const PNG = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff])
  const form = (field = 'avatar', type = 'image/png') => {
    const f = new FormData()
    f.append(field, new Blob([new Uint8Array(PNG)], { type }), 'me.png')
    return f
  }

  it('stores the image at an absolute address served without the token, and the profile shows it', async () => {
    const r = await c.call('POST', '/api/mobile/me/avatar', form())
    expect(r.status).toBe(200)
    const address: string = r.body.data.avatar
    expect(address.startsWith(`${c.service.origin}/api/mobile/me/avatars/`)).toBe(true)
    const res = await fetch(address)
    expect(res.status).toBe(200)
    expect(res.headers.get('content-type')).toBe('image/png')
    expect(Buffer.from(await res.arrayBuffer()).equals(PNG)).toBe(true)
    expect((await profile()).user.avatar).toBe(address)
    expect((await c.call('GET', '/api/v1/user')).body.avatar).toBe(address)
  })

  it('refuses a body without a boundary with 400, and a wrong field or type with 422', async () => {
    for (const contentType of ['multipart/form-data', 'application/json']) {
      const r = await c.call('POST', '/api/mobile/me/avatar', undefined, { headers: { 'Content-Type': contentType }, raw: PNG })
      expect(r.status, contentType).toBe(400)
    }
    expect((await c.call('POST', '/api/mobile/me/avatar', form('image'))).status).toBe(422)
    expect((await c.call('POST', '/api/mobile/me/avatar', form('avatar', 'image/svg+xml'))).status).toBe(422)
    expect((await profile()).user.avatar).toBe('')
  })
})

describe('writing activity', () => {
  const DAY = 86_400_000

  it('answers one entry per local day ending today, oldest first, without gaps', async () => {
    for (const days of [1, 30, 365, 730]) {
      const r = await activity(days)
      expect(r.status).toBe(200)
      const series: { date: string; words: number }[] = r.body.data.series
      expect(series).toHaveLength(days)
      expect(series.at(-1)!.date).toBe(localDateKey(c.service.state.clock.now()))
      for (let i = 1; i < series.length; i++) {
        const gap = Math.round((Date.parse(`${series[i]!.date}T00:00:00Z`) - Date.parse(`${series[i - 1]!.date}T00:00:00Z`)) / DAY)
        expect(gap).toBe(1)
      }
    }
  })

  it.each([[0], [731], ['x'], ['1.5'], ['-3']])('refuses days=%s', async (days) => {
    expect((await activity(days)).status).toBe(422)
  })

  it('adds what today\'s chapter saves added and ignores removals', async () => {
    const today = async () => (await activity(1)).body.data.series[0].words as number
    const SEEDED_TODAY_WORDS = await today()
    const chapter = (await c.call('GET', '/api/mobile/notebook/chapters/101')).body.data
    const save = (content: string) => c.call('PATCH', '/api/mobile/notebook/chapters/101', { name: chapter.name, content, force: true })

    await save(`${chapter.content}\n\n新写的十个字一二三四`)
    expect(await today()).toBe(SEEDED_TODAY_WORDS + 10)
    await save('短')
    expect(await today()).toBe(SEEDED_TODAY_WORDS + 10)
    await save('短了又长回来五个')
    expect(await today()).toBe(SEEDED_TODAY_WORDS + 17)

    // The next day those words are yesterday's, and today starts at 0.
    c.service.state.clock.advance(DAY)
    const two = (await activity(2)).body.data
    expect(two.series.map((d: { words: number }) => d.words)).toEqual([SEEDED_TODAY_WORDS + 17, 0])
    expect(two.current_streak).toBeGreaterThanOrEqual(1)
  })

  it('sums the figures over the period and the history', async () => {
    const { data } = (await activity(365)).body
    const written = data.series.filter((d: { words: number }) => d.words > 0)
    expect(data.active_days).toBe(written.length)
    expect(data.best_day.words).toBe(Math.max(...written.map((d: { words: number }) => d.words)))
    expect(data.total_words).toBe(data.series.reduce((s: number, d: { words: number }) => s + d.words, 0))
    expect(data.max_streak).toBeGreaterThanOrEqual(data.current_streak)
    expect(data.current_streak).toBeGreaterThanOrEqual(1)

    const reviewer = (await activity(7, c.service.state.issueToken(2))).body.data
    expect(reviewer).toMatchObject({ total_words: 0, active_days: 0, current_streak: 0, max_streak: 0, best_day: null })
    expect(reviewer.series.every((d: { words: number }) => d.words === 0)).toBe(true)
  })

  it('tells one total on the shelf, the profile, the activity and the ranking, before and after a save', async () => {
    const figures = async () => {
      const books = (await c.call('GET', '/api/mobile/notebook/my/books')).body.data.items as { words_count: number }[]
      const ranking = (await c.call('GET', '/api/mobile/leaderboard/writers')).body.data
      const totals = ranking.items.map((r: { total_words: number }) => r.total_words)
      expect(totals).toEqual([...totals].sort((a: number, b: number) => b - a))
      const mine = ranking.items.find((r: { is_me: boolean }) => r.is_me)
      expect(mine.rank).toBe(ranking.my_rank)
      return {
        shelf: books.reduce((s, b) => s + b.words_count, 0),
        profile: (await profile()).stats.total_words,
        activity: (await activity(730)).body.data.total_words,
        ranking: mine.total_words,
      }
    }
    const seeded = await figures()
    expect(seeded.shelf).toBeGreaterThan(0)
    expect(seeded).toEqual({ shelf: seeded.shelf, profile: seeded.shelf, activity: seeded.shelf, ranking: seeded.shelf })
    // The seeded history is the shelf's writing.
    const series = (await activity(730)).body.data.series as { words: number }[]
    expect(series.reduce((s, d) => s + d.words, 0)).toBe(seeded.shelf)

    const chapter = (await c.call('GET', '/api/mobile/notebook/chapters/101')).body.data
    await c.call('PATCH', '/api/mobile/notebook/chapters/101', { name: chapter.name, content: `${chapter.content}\n\n多写五个字`, force: true })
    const after = seeded.shelf + 5
    expect(await figures()).toEqual({ shelf: after, profile: after, activity: after, ranking: after })
  })
})
