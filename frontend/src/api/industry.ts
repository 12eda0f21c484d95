import { http } from '@/http'
import { MalformedAnswerError } from '@/errors'
import { dataOr, hasFields, itemsOf, pathId, type FieldSpec } from './types'

export interface IndustryAnnouncement {
  id: number
  title: string
  summary?: string | null
  /** The full notice as HTML from the service: sanitise before showing. */
  content?: string | null
  category_label?: string | null
  platform?: string | null
  deadline_text?: string | null
  is_expired: boolean
  prize?: string | null
  genre_tags?: string[] | null
  click_count: number
  link?: string | null
  source_url?: string | null
}

export const DEFAULT_ANNOUNCEMENT_PAGE_SIZE = 10

export const ANNOUNCEMENT_SPEC: FieldSpec = {
  id: 'integer',
  title: 'string?',
  summary: 'string?',
  content: 'string?',
  category_label: 'string?',
  platform: 'string?',
  deadline_text: 'string?',
  is_expired: 'boolean?',
  prize: 'string?',
  genre_tags: 'array?',
  click_count: 'number?',
  link: 'string?',
  source_url: 'string?',
}

export async function listAnnouncements(perPage = DEFAULT_ANNOUNCEMENT_PAGE_SIZE): Promise<IndustryAnnouncement[]> {
  const res = await http.get('/api/mobile/industry/announcements', { params: { per_page: perPage } })
  return itemsOf<IndustryAnnouncement>(dataOr<unknown>(res.data, null), ANNOUNCEMENT_SPEC).slice(0, Math.max(0, perPage))
}

/** One announcement; the service counts this request as a view. */
export async function getAnnouncement(id: number): Promise<IndustryAnnouncement | null> {
  const res = await http.get(`/api/mobile/industry/announcements/${pathId(id)}`)
  const notice = dataOr<IndustryAnnouncement | null>(res.data, null)
  if (notice && !hasFields(notice, ANNOUNCEMENT_SPEC)) throw new MalformedAnswerError()
  return notice
}
