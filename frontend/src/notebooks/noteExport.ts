import type { ShareCardOptions } from '@/share/layout'
import { stripMarkdown } from '@/share/stripMarkdown'
import { noteImageFileName, noteTextFileName } from './format'
import type { NoteSession } from './noteSession'

/** What "导出" saves: the open note's text without its Markdown marks. */
export function noteTextExport(title: string, markdown: string): { text: string; fileName: string } {
  return { text: stripMarkdown(markdown), fileName: noteTextFileName(title) }
}

/** What "分享长图" draws and under which name. */
export function noteLongImage(
  title: string,
  markdown: string,
  author: string,
  notebookName: string | null | undefined,
): { options: ShareCardOptions; fileName: string } {
  return {
    options: {
      mode: 'long',
      title: title.trim() || '一篇笔记',
      fullText: stripMarkdown(markdown),
      author,
      meta: notebookName ? `# ${notebookName}` : '',
    },
    fileName: noteImageFileName(title),
  }
}

export interface NoteSharing {
  saveText(text: string, fileName: string): Promise<string | null>
  saveImage(options: ShareCardOptions, fileName: string): Promise<string | null>
}

/**
 * Export and long image of the open note. Unsaved text is saved first; the file holds the text as
 * it was when the author pressed the button.
 */
export function createNoteOutput(session: NoteSession, sharing: NoteSharing, authorName: () => string) {
  async function exportText(): Promise<void> {
    const s = session.state
    if (s.openId === null) return
    const { title, content } = s
    await session.saveIfUnsaved()
    const out = noteTextExport(title, content)
    await sharing.saveText(out.text, out.fileName)
  }

  async function longImage(): Promise<void> {
    const s = session.state
    if (s.openId === null) return
    const { title, content } = s
    const notebookName = s.notebook?.name
    await session.saveIfUnsaved()
    const out = noteLongImage(title, content, authorName(), notebookName)
    await sharing.saveImage(out.options, out.fileName)
  }

  return { exportText, longImage }
}
