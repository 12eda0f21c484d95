import { startDevService } from './server.js'
import { DEMO_USER } from './state.js'

const port = Number(process.env.QUILLORA_DEVSERVICE_PORT || 8787)
const webRoot = process.env.QUILLORA_WEB_ROOT || undefined

const service = await startDevService({ port, webRoot })
console.log(`devservice listening on ${service.origin} (demo account ${DEMO_USER.username} / ${DEMO_USER.password})`)

const stop = () => service.close().then(() => process.exit(0))
process.on('SIGINT', stop)
process.on('SIGTERM', stop)
