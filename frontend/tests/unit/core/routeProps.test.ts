import { describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter, type RouteLocationNormalized, type RouteRecordNormalized } from 'vue-router'
import { routes } from '@/router/routes'

function propsOf(record: RouteRecordNormalized, to: RouteLocationNormalized): Record<string, unknown> {
  const props = record.props.default
  if (props === true) return { ...to.params }
  if (typeof props === 'function') return props(to) as Record<string, unknown>
  return (props ?? {}) as Record<string, unknown>
}

describe('route params as page props', () => {
  const router = createRouter({ history: createMemoryHistory(), routes })
  it.each(router.getRoutes().filter((r) => r.name && /:\w/.test(r.path)).map((r) => [r.name as string, r] as const))(
    '%s hands each param over under its own name',
    (_name, record) => {
      const names = [...record.path.matchAll(/:(\w+)/g)].map((m) => m[1]!)
      const params = Object.fromEntries(names.map((n, i) => [n, `${n}-${i + 5}`]))
      const to = router.resolve({ name: record.name!, params }) as RouteLocationNormalized
      const leaf = to.matched.at(-1)!
      expect(leaf.name).toBe(record.name)
      expect(propsOf(leaf, to)).toMatchObject(params)
    },
  )

  it('an optional param left out is no prop value', () => {
    const to = router.resolve('/editor/12') as RouteLocationNormalized
    expect(propsOf(to.matched.at(-1)!, to)).toMatchObject({ bookId: '12' })
    expect(propsOf(to.matched.at(-1)!, to).chapterId ?? '').toBe('')
  })
})
