import { createRouter, createWebHashHistory, type Router } from 'vue-router'
import { guardRedirect, readGuardInput } from './guard'
import { routes } from './routes'

export function createAppRouter(): Router {
  const router = createRouter({ history: createWebHashHistory(), routes })
  router.beforeEach((to) => {
    const target = guardRedirect(readGuardInput(typeof to.name === 'string' ? to.name : undefined))
    if (target && target !== to.name) return { name: target, replace: true }
    return true
  })
  return router
}
