import { ref } from 'vue'
import type { IndustryAnnouncement } from '@/api/industry'
import { ANNOUNCEMENT_SEARCH_URL } from '@/config'
import { webAddress } from '@/links/externalOpen'

export const ANNOUNCEMENTS_PAGE_SIZE = 30
export const CARD_TAG_LIMIT = 3

/** The notice's own page, else its source; an address that is no http(s) URL counts as none. */
export function sourceAddressOf(a: Pick<IndustryAnnouncement, 'link' | 'source_url'>): string | null {
  return webAddress(a.link) ?? webAddress(a.source_url)
}

/** A web search for the title, or null for an empty title. */
export function searchAddressFor(title: string | null | undefined, base = ANNOUNCEMENT_SEARCH_URL): string | null {
  const t = (title ?? '').trim()
  return t ? `${base}${encodeURIComponent(t)}` : null
}

/** The deadline as card and dialog show it: null for none. */
export function deadlineView(a: Pick<IndustryAnnouncement, 'deadline_text' | 'is_expired'>): { text: string; expired: boolean } | null {
  if (!a.deadline_text) return null
  return a.is_expired ? { text: '已截止', expired: true } : { text: a.deadline_text, expired: false }
}

export interface AnnouncementDetailApi {
  getAnnouncement(id: number): Promise<IndustryAnnouncement | null>
}

/**
 * The list and the detail dialog. A detail answer fills the dialog only while that same opening is still
 * shown; its view count reaches the list row in any case.
 */
export function createAnnouncementBrowser(api: AnnouncementDetailApi, onDetailError: (error: unknown) => void) {
  const list = ref<IndustryAnnouncement[]>([])
  const selected = ref<IndustryAnnouncement | null>(null)
  const detailLoading = ref(false)
  let opening = 0

  async function openCard(card: IndustryAnnouncement): Promise<void> {
    const mine = ++opening
    selected.value = card
    detailLoading.value = true
    try {
      const full = await api.getAnnouncement(card.id)
      if (!full) return
      const row = list.value.find((a) => a.id === card.id)
      if (row && typeof full.click_count === 'number') row.click_count = full.click_count
      if (mine === opening) selected.value = full
    } catch (error) {
      if (mine === opening) onDetailError(error)
    } finally {
      if (mine === opening) detailLoading.value = false
    }
  }

  function close(): void {
    opening++
    selected.value = null
    detailLoading.value = false
  }

  return { list, selected, detailLoading, openCard, close }
}
