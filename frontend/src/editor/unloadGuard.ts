export interface UnprotectedWork {
  hasUnprotectedWork(): boolean
  flushDrafts(): void
}

/**
 * Text that no stored draft holds (storage full) must not go with a reload or a closed window
 * unasked; on the way out what only memory holds gets one more try at storage. Answers the removal.
 */
export function installUnloadGuard(work: UnprotectedWork): () => void {
  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    if (!work.hasUnprotectedWork()) return
    event.preventDefault()
    event.returnValue = ''
  }
  const onPageHide = () => work.flushDrafts()
  window.addEventListener('beforeunload', onBeforeUnload)
  window.addEventListener('pagehide', onPageHide)
  return () => {
    window.removeEventListener('beforeunload', onBeforeUnload)
    window.removeEventListener('pagehide', onPageHide)
  }
}
