export interface LoggedRequest {
  at: number
  method: string
  path: string
  query: Record<string, string>
  authorization: string | null
  contentType: string | null
  body: unknown
  status: number | null
}

export class RequestLog {
  entries: LoggedRequest[] = []
  private readonly limit = 2000

  push(entry: LoggedRequest): LoggedRequest {
    this.entries.push(entry)
    if (this.entries.length > this.limit) this.entries.splice(0, this.entries.length - this.limit)
    return entry
  }

  clear(): void {
    this.entries = []
  }
}
