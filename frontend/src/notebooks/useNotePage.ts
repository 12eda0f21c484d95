import { computed, onBeforeUnmount, onMounted, ref, watch } from 'vue'
import * as notebooksApi from '@/api/customNotebooks'
import { installUnloadGuard } from '@/editor/unloadGuard'
import { routeNumber } from '@/router/params'
import { useDialogService } from '@/services/dialog'
import { useToast } from '@/services/toast'
import { useShareCard } from '@/share/useShareCard'
import { useAuthStore } from '@/stores/auth'
import { createNoteOutput } from './noteExport'
import { NoteSession } from './noteSession'

const NOW_REFRESH_MS = 30_000

/** The custom notebook page's state and wiring: route, lifecycle, saving on the way out, export and long image. */
export function useNotePage(props: { id?: string | number }) {
  const toast = useToast()
  const dialogs = useDialogService()
  const auth = useAuthStore()
  const session = new NoteSession({ calls: notebooksApi, toast, dialogs })
  const share = useShareCard(toast)
  // A picture still being drawn when the page is left opens no save dialog afterwards.
  let alive = true
  const output = createNoteOutput(
    session,
    { saveText: share.saveText, saveImage: (options, fileName) => share.saveImage(options, fileName, { stillWanted: () => alive }) },
    () => auth.user?.name ?? '',
  )
  const now = ref(Date.now())
  /** The long image is being prepared: the save before drawing counts too. */
  const preparingImage = ref(false)
  const imageBusy = computed(() => preparingImage.value || share.busy.value)

  async function longImage(): Promise<void> {
    if (imageBusy.value) return
    preparingImage.value = true
    try {
      await output.longImage()
    } finally {
      preparingImage.value = false
    }
  }

  async function deleteNote(noteId: number): Promise<void> {
    const yes = await dialogs.confirm({
      title: '把笔记移到回收站？',
      content: '可在「回收站」内恢复或永久删除。',
      positiveText: '移到回收站',
      negativeText: '取消',
    })
    if (yes) await session.deleteNote(noteId)
  }

  let removeUnloadGuard = () => {}
  let nowTimer: ReturnType<typeof setInterval> | null = null

  onMounted(() => {
    removeUnloadGuard = installUnloadGuard(session)
    nowTimer = setInterval(() => (now.value = Date.now()), NOW_REFRESH_MS)
    void session.start(routeNumber(props.id) ?? 0)
  })

  watch(
    () => props.id,
    (value, old) => {
      if (value === old || value === undefined) return
      void session.switchNotebook(routeNumber(value) ?? 0)
    },
  )

  onBeforeUnmount(() => {
    alive = false
    if (nowTimer !== null) clearInterval(nowTimer)
    void session.dispose().then(() => {
      if (!session.hasUnprotectedWork()) removeUnloadGuard()
    })
  })

  return {
    session,
    s: session.state,
    now,
    imageBusy,
    imageProgress: share.progress,
    exportText: output.exportText,
    longImage,
    deleteNote,
  }
}
