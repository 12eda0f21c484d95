import { getApiBase, getStoredToken } from './config'

/** How a stream sends the bearer header when no token is stored. */
export type MissingTokenPolicy = 'omit' | 'empty'

export interface StreamRequestOptions {
  body: unknown
  missingToken: MissingTokenPolicy
  signal?: AbortSignal
}

/** Builds the POST of a server-sent event stream; streams have no time-out. */
export function buildStreamRequest(path: string, options: StreamRequestOptions): { url: string; init: RequestInit } {
  const headers: Record<string, string> = {
    'Content-Type': 'application/json',
    Accept: 'text/event-stream',
  }
  const token = getStoredToken()
  if (token) headers.Authorization = `Bearer ${token}`
  else if (options.missingToken === 'empty') headers.Authorization = ''
  const init: RequestInit = { method: 'POST', headers, body: JSON.stringify(options.body) }
  if (options.signal) init.signal = options.signal
  return { url: getApiBase() + path, init }
}

/** Error text of a non-2xx stream answer: the body's `message`, else "HTTP <status>". */
export async function streamHttpErrorText(response: Response): Promise<string> {
  try {
    const body = (await response.json()) as { message?: unknown }
    if (body && typeof body.message === 'string' && body.message) return body.message
  } catch {
    /* not JSON */
  }
  return `HTTP ${response.status}`
}
