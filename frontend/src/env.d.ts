/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Built-in API base: an origin without path and without trailing slash. */
  readonly VITE_API_BASE?: string
  readonly VITE_REALTIME_HOST?: string
  readonly VITE_REALTIME_PORT?: string
  readonly VITE_REALTIME_TLS?: string
  readonly VITE_REALTIME_KEY?: string
  readonly VITE_APP_DOWNLOAD_URL?: string
  /** Public web site base, e.g. https://quillora.example */
  readonly VITE_PUBLIC_SITE_BASE?: string
  /** Host name of the service's local test host (no scheme, no port). */
  readonly VITE_DEV_TEST_HOST?: string
  /** Search page address ending in its query key, e.g. https://www.baidu.com/s?wd= */
  readonly VITE_ANNOUNCEMENT_SEARCH_URL?: string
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
