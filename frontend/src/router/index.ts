import { createRouter, createWebHashHistory, type Router, type RouteRecordRaw } from 'vue-router'
import { guardRedirect, readGuardInput } from './guard'
import { routes } from './routes'

/** The application's router with its guard; tests may hand in the table with stand-in pages. */
export function createAppRouter(table: RouteRecordRaw[] = routes): Router {
  const router = createRouter({ history: createWebHashHistory(), routes: table })
  router.beforeEach((to) => {
    const target = guardRedirect(readGuardInput(typeof to.name === 'string' ? to.name : undefined))
    if (target && target !== to.name) return { name: target, replace: true }
    return true
  })
  return router
}
