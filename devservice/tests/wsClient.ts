import WebSocket from 'ws'

export interface Frame {
  event: string
  channel?: string
  data: any
}

/** A bare protocol client: frames in arrival order, awaited by predicate. */
export class WsClient {
  readonly frames: Frame[] = []
  socketId = ''
  closeCode: number | null = null
  private waiters: { test: (f: Frame) => boolean; resolve: (f: Frame) => void }[] = []
  private closed: Promise<number>

  constructor(readonly ws: WebSocket) {
    ws.on('message', (raw) => {
      const f = JSON.parse(raw.toString()) as Frame
      if (typeof f.data === 'string') {
        try {
          f.data = JSON.parse(f.data)
        } catch {
          /* plain text data */
        }
      }
      this.frames.push(f)
      for (const w of [...this.waiters]) {
        if (w.test(f)) {
          this.waiters.splice(this.waiters.indexOf(w), 1)
          w.resolve(f)
        }
      }
    })
    this.closed = new Promise((resolve) => ws.on('close', (code) => resolve((this.closeCode = code))))
  }

  static async open(origin: string, path: string): Promise<WsClient> {
    const client = new WsClient(new WebSocket(origin.replace(/^http/, 'ws') + path))
    return client
  }

  /** Connected and told its socket id. */
  static async connect(origin: string, key: string): Promise<WsClient> {
    const client = await WsClient.open(origin, `/app/${key}?protocol=7&client=test&version=1`)
    const hello = await client.next('pusher:connection_established')
    client.socketId = hello.data.socket_id
    return client
  }

  next(event: string, channel?: string): Promise<Frame> {
    const test = (f: Frame) => f.event === event && (channel === undefined || f.channel === channel)
    const seen = this.frames.find(test)
    if (seen) {
      this.frames.splice(this.frames.indexOf(seen), 1)
      return Promise.resolve(seen)
    }
    return new Promise((resolve) =>
      this.waiters.push({
        test,
        resolve: (f) => {
          this.frames.splice(this.frames.indexOf(f), 1)
          resolve(f)
        },
      }),
    )
  }

  send(event: string, data: unknown): void {
    this.ws.send(JSON.stringify({ event, data }))
  }

  /** Round trip through the server: everything it sent before the pong has arrived. */
  async flush(): Promise<void> {
    this.send('pusher:ping', {})
    await this.next('pusher:pong')
  }

  close(): void {
    this.ws.close()
  }

  whenClosed(): Promise<number> {
    return this.closed
  }
}
