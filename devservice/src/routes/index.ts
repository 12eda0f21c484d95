import type { Router } from '../router.js'
import { registerUser } from './user.js'

/** Every service area of the stand-in; one file per area, as in the web app's api modules. */
export function registerAllRoutes(api: Router, control: Router): void {
  void control
  registerUser(api)
}
