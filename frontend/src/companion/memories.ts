import { reactive } from 'vue'
import * as api from '@/api/aiBot'
import { DEFAULT_MEMORY_LIMIT, type AiBotMemory } from '@/api/aiBot'
import { errorText, serviceMessage } from '@/errors'
import type { PageToasts } from './pageSession'

export interface MemoryDeps {
  list: typeof api.listBotMemories
  add: typeof api.addBotMemory
  remove: typeof api.deleteBotMemory
}

const defaultDeps: MemoryDeps = { list: api.listBotMemories, add: api.addBotMemory, remove: api.deleteBotMemory }

export const MEMORY_MAX_LENGTH = 200

/** What the companion remembers about the author: a short list with a service-given limit. */
export function createMemoryBook(toast: PageToasts, deps: MemoryDeps = defaultDeps) {
  const state = reactive({ items: [] as AiBotMemory[], limit: DEFAULT_MEMORY_LIMIT, text: '', adding: false })

  const full = () => state.items.length >= state.limit

  async function load(): Promise<void> {
    try {
      const answer = await deps.list()
      state.items = answer.items
      state.limit = answer.limit
    } catch (error) {
      console.warn('[AiBot] memories failed', error)
    }
  }

  async function add(): Promise<void> {
    const content = state.text.trim()
    if (!content || state.adding) return
    state.adding = true
    try {
      const memory = await deps.add(content)
      state.items.push(memory)
      state.text = ''
      toast.success('已记下')
    } catch (error) {
      toast.error(serviceMessage(error) ?? '添加失败')
    } finally {
      state.adding = false
    }
  }

  async function remove(memory: AiBotMemory): Promise<void> {
    try {
      await deps.remove(memory.id)
      state.items = state.items.filter((m) => m.id !== memory.id)
    } catch (error) {
      toast.error(`删除失败：${errorText(error)}`)
    }
  }

  return { state, full, load, add, remove }
}
