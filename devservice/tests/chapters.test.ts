import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startClient, type Client } from './support.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(() => {
  c.service.state.clock.reset()
})

const ISO_MS = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/

async function freshChapter(content = '初稿') {
  const created = await c.call('POST', '/api/mobile/notebook/books/1/chapters', { volume_id: 11 })
  expect(created.status).toBe(200)
  const id = created.body.data.id as number
  const first = await c.call('PATCH', `/api/mobile/notebook/chapters/${id}`, { name: '测试章', content })
  return { id, stamp: first.body.data.updated_at as string }
}

describe('chapter version stamps', () => {
  it('saves against the current stamp and refuses a stale one with 409 inside a 2xx answer', async () => {
    const { id, stamp } = await freshChapter()
    expect(stamp).toMatch(ISO_MS)
    const saved = await c.call('PATCH', `/api/mobile/notebook/chapters/${id}`, { name: ' 第六章 ', content: '新的 正文', if_unchanged_since: stamp })
    expect(saved.status).toBe(200)
    expect(saved.body.code).toBe(200)
    expect(saved.body.data).toMatchObject({ name: '第六章', words_count: 4 })
    expect(saved.body.data.updated_at).toMatch(ISO_MS)
    expect(saved.body.data.updated_at).not.toBe(stamp)
    expect(typeof saved.body.data.book_words_count).toBe('number')

    const stale = await c.call('PATCH', `/api/mobile/notebook/chapters/${id}`, { name: '别处', content: '会被拒绝', if_unchanged_since: stamp })
    expect(stale.status).toBe(200)
    expect(stale.body).toMatchObject({
      code: 409,
      data: { remote_name: '第六章', remote_content: '新的 正文', remote_words_count: 4, remote_updated_at: saved.body.data.updated_at },
    })
    const now = await c.call('GET', `/api/mobile/notebook/chapters/${id}`)
    expect(now.body.data).toMatchObject({ content: '新的 正文', updated_at: saved.body.data.updated_at })
  })

  it('compares the stamp as exact text: the same instant written differently is a conflict', async () => {
    const { id, stamp } = await freshChapter()
    const sameInstant = [stamp.replace('Z', '+00:00'), stamp.replace(/\.\d{3}Z$/, 'Z'), new Date(stamp).toString(), ` ${stamp}`]
    for (const variant of sameInstant) {
      const r = await c.call('PATCH', `/api/mobile/notebook/chapters/${id}`, { name: 'x', content: 'y', if_unchanged_since: variant })
      expect(r.body.code, variant).toBe(409)
    }
    const exact = await c.call('PATCH', `/api/mobile/notebook/chapters/${id}`, { name: 'x', content: 'y', if_unchanged_since: stamp })
    expect(exact.body.code).toBe(200)
  })

  it('overwrites with force, and saves without a stamp when none is known', async () => {
    const { id } = await freshChapter()
    const forced = await c.call('PATCH', `/api/mobile/notebook/chapters/${id}`, { name: '覆盖', content: '本地版本', force: true, if_unchanged_since: 'stale' })
    expect(forced.body).toMatchObject({ code: 200, data: { name: '覆盖' } })
    const noStamp = await c.call('PATCH', `/api/mobile/notebook/chapters/${id}`, { name: '覆盖', content: '再存一次' })
    expect(noStamp.body.code).toBe(200)
    expect(noStamp.body.data.updated_at).not.toBe(forced.body.data.updated_at)
  })

  it('leaves updated_at alone for a target-only change, so a pending save still matches', async () => {
    const { id, stamp } = await freshChapter()
    const target = await c.call('PATCH', `/api/mobile/notebook/chapters/${id}`, { target_words: 4000 })
    expect(target.body).toMatchObject({ code: 200, data: { target_words: 4000, updated_at: stamp } })
    const read = await c.call('GET', `/api/mobile/notebook/chapters/${id}`)
    expect(read.body.data).toMatchObject({ target_words: 4000, updated_at: stamp })
    const save = await c.call('PATCH', `/api/mobile/notebook/chapters/${id}`, { name: 'n', content: 'c', if_unchanged_since: stamp })
    expect(save.body.code).toBe(200)
  })

  it('hands out a new stamp for every save, even within one millisecond', async () => {
    const { id, stamp } = await freshChapter()
    c.service.state.clock.set(Date.parse(stamp), true)
    let last = stamp
    for (let i = 0; i < 3; i++) {
      const r = await c.call('PATCH', `/api/mobile/notebook/chapters/${id}`, { name: 'n', content: `c${i}`, if_unchanged_since: last })
      expect(r.body.code).toBe(200)
      expect(r.body.data.updated_at > last).toBe(true)
      last = r.body.data.updated_at
    }
  })

  it('answers 404 for a chapter that does not exist or belongs to someone else', async () => {
    const other = c.service.state.issueToken(2)
    for (const [path, token] of [
      ['/api/mobile/notebook/chapters/999999', c.token],
      ['/api/mobile/notebook/chapters/101', other],
      ['/api/mobile/notebook/chapters/abc', c.token],
    ] as const) {
      const r = await c.call('PATCH', path, { name: 'x', content: 'y' }, { token })
      expect(r.status, path).toBe(404)
    }
  })
})

describe('structure, volumes and the trash', () => {
  beforeEach(() => c.reset())

  it('lists the pseudo-volume 0 with the loose chapters, and reorders across volumes', async () => {
    const s = await c.call('GET', '/api/mobile/notebook/books/1/structure')
    expect(s.body.data.volumes.map((v: { id: number }) => v.id)).toEqual([0, 11, 12])
    expect(s.body.data.volumes[0].chapters.map((ch: { id: number }) => ch.id)).toEqual([190])

    const r = await c.call('POST', '/api/mobile/notebook/books/1/reorder', {
      volumes: [
        { id: 12, order: 0, chapters: [{ id: 112, order: 0 }, { id: 101, order: 1 }] },
        { id: 0, order: 1, chapters: [{ id: 190, order: 0 }, { id: 111, order: 1 }] },
        { id: 11, order: 2, chapters: [{ id: 103, order: 0 }, { id: 102, order: 1 }] },
      ],
    })
    expect(r.body.code).toBe(200)
    const after = await c.call('GET', '/api/mobile/notebook/books/1/structure')
    expect(after.body.data.volumes.map((v: { id: number; chapters: { id: number }[] }) => [v.id, v.chapters.map((ch) => ch.id)])).toEqual([
      [12, [112, 101]],
      [0, [190, 111]],
      [11, [103, 102]],
    ])
    const foreign = await c.call('POST', '/api/mobile/notebook/books/1/reorder', { volumes: [{ id: 21, order: 0, chapters: [] }] })
    expect(foreign.status).toBe(422)
  })

  it('refuses to rename or delete volume 0, and moves chapters of a deleted volume to the target', async () => {
    expect((await c.call('PATCH', '/api/mobile/notebook/volumes/0', { name: 'x' })).status).toBe(422)
    expect((await c.call('DELETE', '/api/mobile/notebook/volumes/0')).status).toBe(422)
    const vol = await c.call('POST', '/api/mobile/notebook/books/2/volumes', {})
    expect(vol.body.data.name).toBe('第2卷')
    const ch = await c.call('POST', '/api/mobile/notebook/books/2/chapters', { volume_id: vol.body.data.id })
    const del = await c.call('DELETE', `/api/mobile/notebook/volumes/${vol.body.data.id}?move_chapters_to=0`)
    expect(del.body.code).toBe(200)
    const s = await c.call('GET', '/api/mobile/notebook/books/2/structure')
    expect(s.body.data.volumes[0].chapters.map((x: { id: number }) => x.id)).toContain(ch.body.data.id)
  })

  it('moves deleted books and chapters into the one trash, from where they come back', async () => {
    const { listTrash, restoreFromTrash } = await import('../src/areas/trash.js')
    const state = c.service.state
    await c.call('DELETE', '/api/mobile/notebook/chapters/202')
    await c.call('DELETE', '/api/mobile/notebook/books/3')
    expect(listTrash(state, 1).map((e) => [e.type, e.id])).toEqual(
      expect.arrayContaining([
        ['chapter', 202],
        ['book', 3],
      ]),
    )
    expect((await c.call('GET', '/api/mobile/notebook/chapters/202')).status).toBe(404)
    expect((await c.call('GET', '/api/mobile/notebook/books/3/structure')).status).toBe(404)

    expect(restoreFromTrash(state, 1, 'book', 3)).toEqual({ ok: true })
    expect(restoreFromTrash(state, 1, 'chapter', 202)).toEqual({ ok: true })
    expect((await c.call('GET', '/api/mobile/notebook/chapters/202')).body.data.name).toBe('第二章 借书的人')
    const s = await c.call('GET', '/api/mobile/notebook/books/3/structure')
    expect(s.body.data.volumes[0].chapters.map((x: { id: number }) => x.id)).toEqual([301])
  })
})
