import { describe, expect, it } from 'vitest'
import { AxiosError, type AxiosResponse } from 'axios'
import { createAdoption } from '@/components/tool-dock/entities/entityAdoption'
import { createRecordingToast } from '@/services/toast'
import type { Entity } from '@/api/notebook'
import type { Setting } from '@/api/worldbuild'
import {
  adoptionFields,
  entityImportanceLevel,
  entityLabel,
  matchingEntities,
  matchingSettings,
  referenceOf,
  unlinkedEntities,
} from '@/components/tool-dock/entities/entityList'
import { createEntitySources, type EntitySourcesApi } from '@/components/tool-dock/entities/entityLoads'

const entity = (id: number, fields: Partial<Entity> = {}): Entity => ({
  id,
  type: 'character',
  name: `名${id}`,
  aliases: [],
  description: '',
  importance: null,
  first_chapter_index: 1,
  mention_count: 2,
  ...fields,
})

const setting = (id: number, fields: Partial<Setting> = {}): Setting => ({
  id,
  type: 'character',
  name: `档${id}`,
  aliases: [],
  summary: null,
  content: null,
  importance: 5,
  linked_entity_id: null,
  cover_url: '',
  meta: null,
  updated_at: '',
  ...fields,
})

function deferred<T>() {
  let resolve!: (v: T) => void
  const promise = new Promise<T>((res) => (resolve = res))
  return { promise, resolve }
}

describe('entity lists', () => {
  it('labels types and bands importance, a missing one as low', () => {
    expect(['character', 'place', 'item', 'world'].map(entityLabel)).toEqual(['人物', '场景', '道具', '实体'])
    expect([8, 7, 4, 3, null, undefined].map(entityImportanceLevel)).toEqual(['high', 'mid', 'mid', 'low', 'low', 'low'])
  })

  it('hides found names a record links to', () => {
    const found = [entity(1), entity(2), entity(3)]
    expect(unlinkedEntities(found, [setting(10, { linked_entity_id: 2 }), setting(11)]).map((e) => e.id)).toEqual([1, 3])
  })

  it('searches records by name or summary and found names by name, alias or description, ignoring case', () => {
    const records = [setting(1, { name: '林默' }), setting(2, { summary: '守灯塔的 Keeper' }), setting(3)]
    expect(matchingSettings(records, ' keeper ').map((s) => s.id)).toEqual([2])
    expect(matchingSettings(records, '').length).toBe(3)
    const found = [entity(1, { aliases: ['xABCy'] }), entity(2, { description: '老abc' }), entity(3, { name: '阿Bc' }), entity(4)]
    expect(matchingEntities(found, 'abc').map((e) => e.id)).toEqual([1, 2])
    expect(matchingEntities(found, 'BC').map((e) => e.id)).toEqual([1, 2, 3])
  })

  it('adopts with importance 5 when missing and the first 500 code points of the description', () => {
    const long = '𠀀'.repeat(300) + '长'.repeat(300)
    const fields = adoptionFields(entity(7, { description: long, type: 'place', name: '灯塔' }))
    expect(fields).toMatchObject({ type: 'place', name: '灯塔', importance: 5, linked_entity_id: 7 })
    expect(Array.from(fields.summary!).length).toBe(500)
    expect(fields.summary!.endsWith('长')).toBe(true)
    expect(fields.summary!.startsWith('𠀀'.repeat(300))).toBe(true)
    const bare = adoptionFields(entity(8, { importance: 9 }))
    expect(bare.importance).toBe(9)
    expect('summary' in bare).toBe(false)
  })

  it('references a record with its own type', () => {
    expect(referenceOf(setting(3, { type: 'place', name: '灯塔' }), 'character')).toEqual({ id: 3, type: 'place', name: '灯塔' })
    expect(referenceOf(setting(4, { type: '' }), 'item').type).toBe('item')
  })
})

describe('entity loads', () => {
  it('drops the answer of a type no longer shown and counts a failing list as empty', async () => {
    const slow = deferred<Setting[]>()
    const api: EntitySourcesApi = {
      listSettings: (_book, type) => (type === 'character' ? slow.promise : Promise.resolve([setting(5, { type })])),
      listEntities: (_book, type) => (type === 'place' ? Promise.reject(new Error('boom')) : Promise.resolve([entity(1)])),
    }
    const sources = createEntitySources(api)
    const first = sources.load(1, 'character')
    expect(sources.loading.value).toBe(true)
    await sources.load(1, 'place')
    slow.resolve([setting(9)])
    await first
    expect(sources.settings.value.map((s) => s.id)).toEqual([5])
    expect(sources.entities.value).toEqual([])
    expect(sources.loading.value).toBe(false)
  })

  it('never shows the previous type while the next loads', async () => {
    const slow = deferred<Setting[]>()
    let calls = 0
    const api: EntitySourcesApi = {
      listSettings: () => (++calls === 1 ? Promise.resolve([setting(1)]) : slow.promise),
      listEntities: async () => [],
    }
    const sources = createEntitySources(api)
    await sources.load(1, 'character')
    expect(sources.settings.value.length).toBe(1)
    const next = sources.load(1, 'item')
    expect(sources.settings.value).toEqual([])
    slow.resolve([])
    await next
  })
})

describe('adoption', () => {
  const status = (code: number) =>
    new AxiosError(`HTTP ${code}`, 'ERR_BAD_RESPONSE', undefined, {}, { status: code, data: { code, message: code === 422 ? '这个名字已经采纳为设定了' : undefined } } as AxiosResponse)

  function setup(create: () => Promise<Setting | null>, records: () => Setting[] = () => []) {
    const toast = createRecordingToast()
    let book = 1
    let creates = 0
    let reloads = 0
    const adoption = createAdoption({
      createSetting: async () => (creates++, create()),
      listSettings: async () => records(),
      toast,
      bookId: () => book,
      reload: () => void reloads++,
    })
    return { adoption, toast, creates: () => creates, reloads: () => reloads, switchTo: (id: number) => (book = id) }
  }

  it('makes one record however often it is pressed, during the call or after it landed', async () => {
    let answer!: (s: Setting) => void
    const s = setup(() => new Promise((r) => (answer = r)))
    const first = s.adoption.adopt(entity(7))
    void s.adoption.adopt(entity(7))
    answer(setting(1, { linked_entity_id: 7 }))
    await first
    await s.adoption.adopt(entity(7))
    expect([s.creates(), s.reloads(), s.adoption.isAdopted(7)]).toEqual([1, 1, true])
    expect(s.toast.shown).toEqual([{ kind: 'success', text: '「名7」已采纳' }])
  })

  it.each<[string, () => Promise<Setting | null>, Setting[], { kind: string; text: string }, boolean]>([
    ['a 504 after the record was made', () => Promise.reject(status(504)), [setting(3, { linked_entity_id: 7 })], { kind: 'success', text: '「名7」已采纳' }, true],
    ['an answer without the record, which was made', async () => null, [setting(3, { linked_entity_id: 7 })], { kind: 'success', text: '「名7」已采纳' }, true],
    ['no answer, and no record', () => Promise.reject(new AxiosError('timeout', 'ECONNABORTED', undefined, {})), [setting(3, { linked_entity_id: 8 })], { kind: 'warning', text: '采纳结果未知：请求超时，请稍后重试。请刷新后核对，再决定是否重试' }, false],
    ['a refusal', () => Promise.reject(status(422)), [setting(3, { linked_entity_id: 7 })], { kind: 'error', text: '采纳失败：这个名字已经采纳为设定了' }, false],
  ])('after %s', async (_n, create, records, toast, adopted) => {
    const s = setup(create, () => records)
    await s.adoption.adopt(entity(7))
    expect(s.toast.shown).toEqual([toast])
    expect(s.adoption.isAdopted(7)).toBe(adopted)
  })

  it('an answer for a book the tab no longer shows says nothing there', async () => {
    let answer!: (s: Setting) => void
    const s = setup(() => new Promise((r) => (answer = r)))
    const running = s.adoption.adopt(entity(7))
    s.switchTo(2)
    answer(setting(1, { linked_entity_id: 7 }))
    await running
    expect([s.toast.shown, s.reloads(), s.adoption.isAdopted(7)]).toEqual([[], 0, false])
  })
})
