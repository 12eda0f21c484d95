import Busboy from 'busboy'
import type { RequestContext } from './router.js'

export interface UploadedFile {
  field: string
  filename: string
  mimeType: string
  data: Buffer
}

export interface MultipartBody {
  fields: Record<string, string>
  files: UploadedFile[]
}

/** Parses a multipart body; null when the request is not multipart or has no boundary. */
export function parseMultipart(ctx: RequestContext): Promise<MultipartBody | null> {
  const type = ctx.req.headers['content-type'] ?? ''
  if (!/^multipart\/form-data\s*;.*\bboundary=/i.test(type)) return Promise.resolve(null)
  return new Promise((resolve) => {
    const fields: Record<string, string> = {}
    const files: UploadedFile[] = []
    let parser: ReturnType<typeof Busboy>
    try {
      parser = Busboy({ headers: ctx.req.headers, limits: { fileSize: 64 * 1024 * 1024 } })
    } catch {
      resolve(null)
      return
    }
    parser.on('field', (name, value) => (fields[name] = value))
    parser.on('file', (field, stream, info) => {
      const chunks: Buffer[] = []
      stream.on('data', (c: Buffer) => chunks.push(c))
      stream.on('end', () =>
        files.push({ field, filename: Buffer.from(info.filename ?? '', 'latin1').toString('utf8'), mimeType: info.mimeType, data: Buffer.concat(chunks) }),
      )
    })
    parser.on('close', () => resolve({ fields, files }))
    parser.on('error', () => resolve(null))
    parser.end(ctx.rawBody)
  })
}
