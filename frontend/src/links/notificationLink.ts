import { isNavigationFailure, NavigationFailureType, type Router } from 'vue-router'
import { MAIN_LAYOUT_ROUTE_NAMES } from '@/router/routes'
import { routeParamsValid } from '@/router/params'

/** A notification's in-app link, `route[:id][?key=value&…]`, taken apart. */
export interface NotificationLinkParts {
  name: string
  id: string
  /** Keys and values as they were written: never percent-decoded. */
  query: Record<string, string>
}

export function parseNotificationLink(link: string): NotificationLinkParts {
  const [pathPart = '', queryPart = ''] = link.split('?')
  const [name = '', id = ''] = pathPart.split(':')
  const query: Record<string, string> = {}
  for (const piece of queryPart ? queryPart.split('&') : []) {
    const [key = '', value = ''] = piece.split('=')
    if (key === '') continue
    query[key] = value
  }
  return { name, id, query }
}

/** True for a link that is an absolute web address rather than an in-app one. */
export function isWebLink(link: string): boolean {
  return /^https?:\/\//i.test(link.trim())
}

/**
 * Navigates to the page a link names; false when it cannot. Only pages of the main layout count:
 * the overlay page would hide the window it is shown in, and sign-in is no destination.
 */
export async function followNotificationLink(router: Router, link: string): Promise<boolean> {
  const { name, id, query } = parseNotificationLink(link)
  if (!MAIN_LAYOUT_ROUTE_NAMES.has(name)) return false
  const record = router.getRoutes().find((r) => r.name === name)
  if (!record) return false
  const takesId = /(^|\/):id(\(|\?|\/|$)/.test(record.path)
  const target = { name, params: takesId && id !== '' ? { id } : {}, query }
  if (!routeParamsValid(name, target.params)) return false
  try {
    // Resolving first turns a route that needs another parameter into a failure instead of an exception later.
    router.resolve(target)
    const failure = await router.push(target)
    return !failure || isNavigationFailure(failure, NavigationFailureType.duplicated)
  } catch {
    return false
  }
}
