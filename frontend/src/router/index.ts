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
  followAddressSetDuringFirstNavigation(router)
  return router
}

/**
 * The router listens to the address only once its first navigation has ended, and that navigation
 * then writes its own address back. An address set in between (the shell points a window whose
 * page is still starting at another page) would be lost; the router goes there once it is ready.
 */
function followAddressSetDuringFirstNavigation(router: Router): void {
  if (typeof window === 'undefined') return
  let latest: string | null = null
  const note = () => {
    latest = window.location.hash
  }
  window.addEventListener('popstate', note)
  const done = () => window.removeEventListener('popstate', note)
  void router.isReady().then(
    () => {
      done()
      if (latest === null) return
      const path = latest.replace(/^#/, '') || '/'
      if (path !== router.currentRoute.value.fullPath) void router.replace(path)
    },
    done,
  )
}
