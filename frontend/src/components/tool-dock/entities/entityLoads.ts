import { ref, type Ref } from 'vue'
import { notebook, type Entity } from '@/api/notebook'
import { worldbuild, type Setting } from '@/api/worldbuild'

export interface EntitySourcesApi {
  listSettings(bookId: number, type: string): Promise<Setting[]>
  listEntities(bookId: number, type: string): Promise<Entity[]>
}

const serviceApi: EntitySourcesApi = {
  listSettings: async (bookId, type) => (await worldbuild.listSettings(bookId, type)).items,
  listEntities: (bookId, type) => notebook.listEntities(bookId, type),
}

export interface EntitySources {
  settings: Ref<Setting[]>
  entities: Ref<Entity[]>
  loading: Ref<boolean>
  /** Both lists of the book and type, asked at once; either failing counts as empty. */
  load(bookId: number, type: string): Promise<void>
}

/**
 * The records and found names a tab shows. Each load is tagged with its book and type: an answer for a book
 * or type no longer shown, or overtaken by a newer load, is dropped.
 */
export function createEntitySources(api: EntitySourcesApi = serviceApi): EntitySources {
  const settings = ref<Setting[]>([])
  const entities = ref<Entity[]>([])
  const loading = ref(false)
  let asked = 0
  let shownKey = ''

  async function load(bookId: number, type: string): Promise<void> {
    const ticket = ++asked
    const key = `${bookId}:${type}`
    // Another book's or type's lists never stand in for this one's, not even while it loads.
    if (key !== shownKey) {
      settings.value = []
      entities.value = []
      shownKey = key
    }
    if (!(bookId > 0) || !type) {
      settings.value = []
      entities.value = []
      loading.value = false
      return
    }
    loading.value = true
    const [records, found] = await Promise.all([
      api.listSettings(bookId, type).catch(() => [] as Setting[]),
      api.listEntities(bookId, type).catch(() => [] as Entity[]),
    ])
    if (ticket !== asked) return
    settings.value = records
    entities.value = found
    loading.value = false
  }

  return { settings, entities, loading, load }
}
