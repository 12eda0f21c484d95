import type { Router } from '../router.js'
import { registerAuth } from './auth.js'
import { registerBooks } from './books.js'
import { registerChapters } from './chapters.js'
import { registerConventions } from './conventions.js'
import { registerImports } from './imports.js'
import { registerUser } from './user.js'
import { registerUploads } from './uploads.js'
import { registerFeedback } from './feedback.js'
import { registerNotifications } from './notifications.js'
import { registerIndustry } from './industry.js'
import { registerMe } from './me.js'
import { registerNotes } from './notes.js'
import { registerCustomNotebooks } from './customNotebooks.js'
import { registerTrash } from './trash.js'
import { registerPractice } from './practice.js'
import { registerOutlines } from './outlines.js'
import { registerRooms } from './rooms.js'
import { registerSocial } from './social.js'
import { registerRealtime } from '../realtime/routes.js'
import { registerChapterAi } from './chapterAi.js'
import { registerWorldbuild } from './worldbuild.js'
import { registerCharacterChat } from './characterChat.js'
import { registerUpdates } from './updates.js'
import { registerAiBot } from './aiBot.js'

/** Every service area of the stand-in; one file per area, as in the web app's api modules. */
export function registerAllRoutes(api: Router, control: Router): void {
  registerUser(api)
  registerAuth(api, control)
  registerConventions(api, control)
  registerBooks(api)
  registerChapters(api)
  registerImports(api)
  registerUploads(api, control)
  registerFeedback(api)
  registerNotifications(api, control)
  registerIndustry(api)
  registerMe(api)
  registerNotes(api)
  registerCustomNotebooks(api)
  registerTrash(api)
  registerPractice(api, control)
  registerOutlines(api, control)
  registerRooms(api, control)
  registerSocial(api)
  registerRealtime(api, control)
  registerChapterAi(api)
  registerWorldbuild(api, control)
  registerCharacterChat(api)
  registerUpdates(api, control)
  registerAiBot(api)
}
