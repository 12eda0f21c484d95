import type { State } from '../state.js'
import { parseMultipart, type MultipartBody, type UploadedFile } from '../multipart.js'
import { fail, intParam, ok, type HandlerResult, type RequestContext, type Router } from '../router.js'

/** The client refuses larger images; the stand-in holds to the same limit. */
export const MAX_IMAGE_BYTES = 6 * 1024 * 1024

const PURPOSES = new Set(['feedback', 'topic'])

/** Which of the service's answer shapes the upload uses (switchable for tests). */
export type UploadAnswerShape = 'path' | 'data.path' | 'url' | 'none'

interface StoredImage {
  id: number
  user_id: number
  purpose: string
  filename: string
  mimeType: string
  data: Buffer
}

const uploadsArea = {
  name: 'uploads',
  seed: () => ({ images: new Map<number, StoredImage>(), shape: 'path' as UploadAnswerShape }),
}

export function uploads(state: State) {
  return state.area(uploadsArea)
}

const EXT: Record<string, string> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp', 'image/svg+xml': 'svg' }

function answer(shape: UploadAnswerShape, address: string) {
  switch (shape) {
    case 'path':
      return { status: 200, body: { path: address } }
    case 'data.path':
      return ok({ path: address })
    case 'url':
      return { status: 200, body: { url: address } }
    case 'none':
      return ok(null, '上传成功')
  }
}

/** The image of a multipart form's `image` part, or the refusal to answer. */
export async function readImagePart(ctx: RequestContext): Promise<{ form: MultipartBody; file: UploadedFile } | { refuse: HandlerResult }> {
  const form = await parseMultipart(ctx)
  if (!form) return { refuse: fail(400, '请以 multipart/form-data 上传图片') }
  const file = form.files.find((f) => f.field === 'image')
  if (!file || !file.data.length) return { refuse: fail(422, '请选择要上传的图片') }
  if (!file.mimeType.startsWith('image/')) return { refuse: fail(422, '只支持图片文件') }
  if (file.data.length > MAX_IMAGE_BYTES) return { refuse: fail(422, '图片不能超过 6 MB') }
  return { form, file }
}

export function registerUploads(api: Router, control: Router): void {
  api.post('/api/v1/images', async (ctx) => {
    const read = await readImagePart(ctx)
    if ('refuse' in read) return read.refuse
    const { form, file } = read
    const purpose = form.fields.type ?? ''
    if (!PURPOSES.has(purpose)) return fail(422, '图片用途不正确')
    const store = uploads(ctx.state)
    const id = ctx.state.nextId('image')
    store.images.set(id, { id, user_id: ctx.userId!, purpose, filename: file.filename, mimeType: file.mimeType, data: file.data })
    const address = `${ctx.origin}/api/v1/images/${id}.${EXT[file.mimeType] ?? 'img'}`
    return answer(store.shape, address)
  })

  // Image elements send no bearer token, so the stored images are public.
  api.get(
    '/api/v1/images/:file',
    ({ state, params }) => {
      const id = intParam(params.file!.replace(/\.[a-z]+$/i, ''))
      const image = id === null ? undefined : uploads(state).images.get(id)
      if (!image) return fail(404, '图片不存在')
      // Served as an image only, never sniffed into a page of this origin.
      return {
        status: 200,
        raw: image.data,
        headers: {
          'Content-Type': image.mimeType === 'image/svg+xml' ? 'application/octet-stream' : image.mimeType,
          'X-Content-Type-Options': 'nosniff',
          'Cache-Control': 'no-store',
        },
      }
    },
    { public: true },
  )

  control.post('/__control/uploads/answer', ({ state, body }) => {
    const shape = (body as { shape?: string })?.shape
    if (shape !== 'path' && shape !== 'data.path' && shape !== 'url' && shape !== 'none') return fail(422, 'shape must be path, data.path, url or none')
    uploads(state).shape = shape
    return ok({ shape })
  })

  control.get('/__control/uploads', ({ state }) =>
    ok(
      [...uploads(state).images.values()].map((i) => ({ id: i.id, user_id: i.user_id, purpose: i.purpose, filename: i.filename, mime_type: i.mimeType, size: i.data.length })),
    ),
  )
}
