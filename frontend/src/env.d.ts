/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Built-in API base: an origin without path and without trailing slash. */
  readonly VITE_API_BASE?: string
  readonly VITE_REALTIME_HOST?: string
  readonly VITE_REALTIME_PORT?: string
  readonly VITE_REALTIME_TLS?: string
  readonly VITE_REALTIME_KEY?: string
  readonly VITE_APP_DOWNLOAD_URL?: string
}
interface ImportMeta {
  readonly env: ImportMetaEnv
}

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
declare module 'turndown-plugin-gfm'
