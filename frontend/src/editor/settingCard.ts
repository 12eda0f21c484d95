import { reactive } from 'vue'
import axios from 'axios'
import type { Setting, SettingMention, SettingMentions } from '@/api/worldbuild'
import { errorText } from '@/errors'

export const CARD_WIDTH_ROOM = 380
export const CARD_HEIGHT_ROOM = 400

export interface SettingCardCalls {
  getSetting(id: number): Promise<Setting | null>
  listSettingMentions(id: number): Promise<SettingMentions>
}

/** Where the card stands: by the caret, kept inside the window; centred near the top without one. */
export function cardPosition(caret: { x: number; y: number } | null, width: number, height: number): { x: number; y: number } {
  if (!caret) return { x: width / 2 - CARD_WIDTH_ROOM / 2, y: 120 }
  return { x: Math.min(width - CARD_WIDTH_ROOM, Math.max(20, caret.x)), y: Math.min(height - CARD_HEIGHT_ROOM, caret.y + 8) }
}

const isNotFound = (error: unknown) => axios.isAxiosError(error) && error.response?.status === 404

/**
 * The card of a clicked reference. Only a missing record reads as deleted; any other failure is
 * shown as one, and a later click wins over the late answer of an earlier one.
 */
export function createSettingCard(calls: SettingCardCalls) {
  const state = reactive({
    visible: false,
    loading: false,
    /** The clicked reference's type, for the icon until the record arrives. */
    type: 'character',
    setting: null as Setting | null,
    /** The record is gone (404, or an answer without one). */
    deleted: false,
    /** "加载档案失败：…" when the record could not be read for another reason. */
    error: '',
    mentions: [] as SettingMention[],
    totalChapters: 0,
    totalMentions: 0,
    x: 0,
    y: 0,
  })
  let seq = 0

  async function open(settingId: number, type: string, at: { x: number; y: number }): Promise<void> {
    const mine = ++seq
    Object.assign(state, {
      visible: true,
      loading: true,
      type: type || 'character',
      setting: null,
      deleted: false,
      error: '',
      mentions: [],
      totalChapters: 0,
      totalMentions: 0,
      x: at.x,
      y: at.y,
    })
    const [record, mentions] = await Promise.allSettled([calls.getSetting(settingId), calls.listSettingMentions(settingId)])
    if (mine !== seq) return
    if (record.status === 'fulfilled') {
      state.setting = record.value
      state.deleted = record.value === null
    } else if (isNotFound(record.reason)) {
      state.deleted = true
    } else {
      state.error = `加载档案失败：${errorText(record.reason)}`
    }
    if (mentions.status === 'fulfilled') {
      state.mentions = Array.isArray(mentions.value.items) ? mentions.value.items : []
      state.totalChapters = mentions.value.total_chapters ?? 0
      state.totalMentions = mentions.value.total_mentions ?? 0
    }
    state.loading = false
  }

  function close(): void {
    seq++
    state.visible = false
    state.loading = false
  }

  return { state, open, close }
}

export type SettingCard = ReturnType<typeof createSettingCard>
