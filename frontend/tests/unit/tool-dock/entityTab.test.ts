import { describe, expect, it } from 'vitest'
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
