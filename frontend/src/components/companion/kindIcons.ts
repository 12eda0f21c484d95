import { BookOutline, DocumentTextOutline, FlashOutline, JournalOutline } from '@vicons/ionicons5'
import type { Component } from 'vue'
import type { PickerKind } from '@/companion/pageText'

export const KIND_ICONS: Record<PickerKind, Component> = {
  book: BookOutline,
  chapter: DocumentTextOutline,
  custom_note: JournalOutline,
  quick_note: FlashOutline,
}
