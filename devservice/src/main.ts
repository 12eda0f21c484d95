import { readFileSync } from 'node:fs'
import { seedDemoRooms } from './areas/roomsDemo.js'
import { startDevService, type DevService } from './server.js'
import { DEMO_USER } from './state.js'

const port = Number(process.env.QUILLORA_DEVSERVICE_PORT || 8787)
const webRoot = process.env.QUILLORA_WEB_ROOT || undefined
// With a certificate and key (PEM files), the service also answers HTTPS, as the update feed must be.
const tlsCert = process.env.QUILLORA_DEVSERVICE_TLS_CERT
const tlsKey = process.env.QUILLORA_DEVSERVICE_TLS_KEY
const tls = tlsCert && tlsKey ? { cert: readFileSync(tlsCert), key: readFileSync(tlsKey) } : undefined

let service: DevService
try {
  service = await startDevService({
    port,
    webRoot,
    tls,
    // There is no phone: the code the author has to type shows here.
    onTextMessage: (phone, text) => console.log(`devservice: text message to ${phone}: ${text}`),
  })
} catch (error) {
  const code = (error as NodeJS.ErrnoException).code
  const reason = code === 'EADDRINUSE' ? 'the port is already in use' : error instanceof Error ? error.message : String(error)
  console.error(`devservice: cannot listen on 127.0.0.1:${port}: ${reason}`)
  process.exit(1)
}
// Running rooms to watch and join by hand; tests start their own service without them.
if (process.env.QUILLORA_DEVSERVICE_DEMO_ROOMS !== '0') seedDemoRooms(service.state)
console.log(`devservice listening on ${service.origin} (demo account ${DEMO_USER.username} / ${DEMO_USER.password})`)
if (service.tlsOrigin) console.log(`devservice tls on ${service.tlsOrigin}`)

function stop(): void {
  // Open realtime sockets would keep close() waiting; the app that held them is gone anyway.
  setTimeout(() => process.exit(0), 1000).unref()
  void service.close().then(() => process.exit(0))
}
process.on('SIGINT', stop)
process.on('SIGTERM', stop)
