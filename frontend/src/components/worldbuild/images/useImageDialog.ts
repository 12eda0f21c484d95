import { onBeforeUnmount, reactive, watch } from 'vue'
import type { Setting, SettingImageQuota, SettingMeta } from '@/api/worldbuild'
import { useToast } from '@/services/toast'
import { createImageDialog, emptyImageDialog } from '@/worldbuild/imageDialog'

export interface ImageDialogEmits {
  (event: 'update:show', shown: boolean): void
  (event: 'updated', change: { id: number; face: string }): void
  (event: 'meta', change: { id: number; meta: Partial<SettingMeta> }): void
  (event: 'abandoned', id: number): void
}

/** An image dialog's state and work, opened each time the dialog is shown with a record. */
export function useImageDialog(props: { show: boolean; quota: { value: SettingImageQuota | null } }, record: () => Setting | null, emit: ImageDialogEmits) {
  const state = reactive(emptyImageDialog())
  const quota = reactive(props.quota)
  const dialog = createImageDialog(state, {
    toast: useToast(),
    quota,
    onFace: (id, face) => emit('updated', { id, face }),
    onMeta: (id, meta) => emit('meta', { id, meta }),
    onAbandoned: (id) => emit('abandoned', id),
  })
  watch(
    () => [props.show, record()?.id] as const,
    ([shown]) => {
      const current = record()
      if (shown && current) dialog.open(current)
    },
    { immediate: true },
  )
  onBeforeUnmount(() => dialog.dispose())
  const close = () => {
    if (dialog.close()) emit('update:show', false)
  }
  return { state, quota, dialog, close }
}
