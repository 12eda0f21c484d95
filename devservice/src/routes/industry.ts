import { library } from '../areas/library.js'
import { announcementSummary, announcements, RANKED_WRITERS } from '../areas/industry.js'
import { authorTotalWords } from '../areas/writing.js'
import type { State } from '../state.js'
import { fail, intParam, ok, type Router } from '../router.js'

function ranking(state: State, userId: number) {
  const rows = RANKED_WRITERS.map((w) => {
    const own = state.user(w.user_id)
    return {
      user_id: w.user_id,
      name: own?.name ?? w.name,
      avatar: own?.avatar ?? '',
      books_count: own ? library(state).books.filter((b) => b.user_id === w.user_id).length : w.books_count,
      total_words: w.total_words === 'own' ? authorTotalWords(state, w.user_id) : w.total_words,
      is_me: w.user_id === userId,
    }
  })
  // Sorted by the figures themselves, so the author's row stands where its total puts it.
  const items = rows
    .sort((a, b) => b.total_words - a.total_words)
    .map(({ user_id, ...row }, i) => ({ user_id, rank: i + 1, ...row }))
  const mine = items.find((r) => r.is_me)
  return { items, my_rank: mine ? mine.rank : null }
}

export function registerIndustry(api: Router): void {
  const base = '/api/mobile/industry/announcements'

  api.get(base, ({ state, query }) => {
    const perPage = Math.min(Math.max(intParam(query.get('per_page')) ?? 10, 1), 50)
    const all = announcements(state)
    return ok({
      items: all.slice(0, perPage).map(announcementSummary),
      pagination: { current_page: 1, total: all.length, last_page: Math.max(1, Math.ceil(all.length / perPage)) },
    })
  })

  api.get(`${base}/:id`, ({ state, params }) => {
    const a = announcements(state).find((x) => x.id === intParam(params.id))
    if (!a) return fail(404, '公告不存在')
    a.click_count += 1
    return ok({ ...a, genre_tags: [...a.genre_tags] })
  })

  api.get('/api/mobile/leaderboard/writers', ({ state, userId }) => ok(ranking(state, userId!)))
}
