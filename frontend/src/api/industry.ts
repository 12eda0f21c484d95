import { http } from '@/http'
import { dataOr, itemsOf, pathId } from './types'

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

export async function listAnnouncements(perPage = DEFAULT_ANNOUNCEMENT_PAGE_SIZE): Promise<IndustryAnnouncement[]> {
  const res = await http.get('/api/mobile/industry/announcements', { params: { per_page: perPage } })
  return itemsOf<IndustryAnnouncement>(dataOr<unknown>(res.data, null))
}

/** One announcement; the service counts this request as a view. */
export async function getAnnouncement(id: number): Promise<IndustryAnnouncement | null> {
  const res = await http.get(`/api/mobile/industry/announcements/${pathId(id)}`)
  return dataOr<IndustryAnnouncement | null>(res.data, null)
}
