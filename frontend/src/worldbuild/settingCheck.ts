import type { Setting, SettingKind } from '@/api/worldbuild'
import { errorText } from '@/errors'

/** The record a create made: same type and name, and not in the book before the create began. */
export function settingMadeSince(items: readonly Setting[], type: SettingKind, name: string, before: ReadonlySet<number>): Setting | null {
  return items.find((s) => s.type === type && s.name?.trim() === name.trim() && !before.has(s.id)) ?? null
}

/** The warning after a create whose outcome could not be learned, neither from its answer nor from the book's records. */
export const unknownSettingText = (error: unknown, name: string): string =>
  `保存结果未知：${errorText(error)}。设定里暂时没有「${name.trim()}」，它可能稍后出现，请先核对再决定是否重试`

export interface SettingCheckDeps {
  listSettings(bookId: number, type: SettingKind): Promise<{ items: Setting[] }>
}

/**
 * Reads the book's records of a type before and after a create, so a create whose answer was lost (or
 * garbled) can be told from one that never happened. A read that fails reads as unknown.
 */
export function settingCheck(deps: SettingCheckDeps) {
  async function read(bookId: number, type: SettingKind): Promise<Setting[] | null> {
    try {
      return (await deps.listSettings(bookId, type)).items
    } catch {
      return null
    }
  }

  return {
    /** The ids of the type's records before a create; null when they could not be read. */
    async idsBefore(bookId: number, type: SettingKind): Promise<Set<number> | null> {
      const items = await read(bookId, type)
      return items ? new Set(items.map((s) => s.id)) : null
    },

    /**
     * For each name, the record a create of it made since `before`, or null; one record answers for
     * one name only. Nothing is found when `before` is unknown.
     */
    async madeSince(bookId: number, type: SettingKind, names: readonly string[], before: ReadonlySet<number> | null): Promise<(Setting | null)[]> {
      const items = before ? await read(bookId, type) : null
      if (!items || !before) return names.map(() => null)
      const taken = new Set(before)
      return names.map((name) => {
        const found = settingMadeSince(items, type, name, taken)
        if (found) taken.add(found.id)
        return found
      })
    },
  }
}
