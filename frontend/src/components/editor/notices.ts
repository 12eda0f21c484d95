import { createDiscreteApi, useMessage, type MessageReactive } from 'naive-ui'
import type { UploadNotices } from './imageUpload'

type MessageApi = ReturnType<typeof useMessage>

let discrete: MessageApi | null = null

/** The page's message provider when there is one; a standalone one otherwise (tests, bare pages). */
function messageApi(): MessageApi {
  try {
    return useMessage()
  } catch {
    discrete ??= createDiscreteApi(['message']).message
    return discrete
  }
}

export function useEditorNotices(): UploadNotices {
  const message = messageApi()
  return {
    warning: (text) => void message.warning(text),
    error: (text) => void message.error(text),
    loading: (text) => {
      const handle: MessageReactive = message.loading(text, { duration: 0 })
      return () => handle.destroy()
    },
  }
}
