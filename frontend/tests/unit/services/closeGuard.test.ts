import { describe, expect, it } from 'vitest'
import { defineComponent, h, reactive } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import { createCloseGuard, DISCARD_QUESTION, useCloseGuard } from '@/services/closeGuard'
import type { ConfirmOptions } from '@/services/dialog'

function deferred<T>() {
  let resolve!: (v: T) => void
  const promise = new Promise<T>((res) => (resolve = res))
  return { promise, resolve }
}

/** A dialog service whose answers the test gives, one question at a time. */
function askedDialogs() {
  const asked: ConfirmOptions[] = []
  let pending = deferred<boolean>()
  return {
    asked,
    answer(value: boolean) {
      const current = pending
      pending = deferred<boolean>()
      current.resolve(value)
    },
    dialogs: {
      confirm(options: ConfirmOptions) {
        asked.push(options)
        return pending.promise
      },
    },
  }
}

function setup(busy = false) {
  const form = reactive({ title: '', body: '' })
  const ask = askedDialogs()
  const state = { busy }
  const guard = createCloseGuard({ snapshot: () => ({ ...form }), dialogs: ask.dialogs, busy: () => state.busy })
  return { form, ask, guard, state }
}

describe('close guard', () => {
  it.each([
    // how the author closes, whether they typed, the answer given, whether it closed, whether it asked
    ['mask or Esc, untouched', false, null, true, false],
    ['mask or Esc, typed, 放弃', true, true, true, true],
    ['mask or Esc, typed, 继续编辑', true, false, false, true],
  ] as const)('%s', async (_, typed, answer, closes, asks) => {
    const { form, ask, guard } = setup()
    guard.open()
    if (typed) form.body = '写了一半的反馈'
    // Naive UI reports every mask, Esc and close-mark close as update:show(false).
    guard.modalProps.value['onUpdate:show'](false)
    if (answer !== null) {
      await Promise.resolve()
      ask.answer(answer)
    }
    await flushPromises()
    expect(guard.shown.value).toBe(!closes)
    expect(ask.asked.length).toBe(asks ? 1 : 0)
    if (asks) expect(ask.asked[0]).toMatchObject({ title: '放弃未保存的修改？', positiveText: '放弃', negativeText: '继续编辑' })
    if (!closes) expect(form.body).toBe('写了一半的反馈')
  })

  it('asks nothing for 取消 or a save, nor for text typed back to what it opened with', async () => {
    const { form, ask, guard } = setup()
    form.title = '旧标题'
    guard.open()
    form.title = '新标题'
    form.title = '旧标题'
    expect(guard.dirty()).toBe(false)
    expect(await guard.requestClose()).toBe(true)
    guard.open()
    form.title = '改过'
    guard.close()
    expect(guard.shown.value).toBe(false)
    expect(ask.asked).toEqual([])
  })

  it('asks once for repeated close requests and lets a save in flight lock the dialog', async () => {
    const { form, ask, guard, state } = setup()
    guard.open()
    form.body = '正文'
    const first = guard.requestClose()
    const second = guard.requestClose()
    await Promise.resolve()
    ask.answer(true)
    expect(await first).toBe(true)
    expect(await second).toBe(true)
    expect(ask.asked.length).toBe(1)

    guard.open()
    form.body = '又写了'
    state.busy = true
    expect(guard.modalProps.value).toMatchObject({ maskClosable: false, closeOnEsc: false, closable: false })
    expect(await guard.requestClose()).toBe(false)
    expect(guard.shown.value).toBe(true)
  })

  it('lets a late answer close only the opening it was asked from', () => {
    const { form, guard } = setup()
    const first = guard.open()
    guard.close()
    const second = guard.open()
    form.body = '第二次打开后写的'
    expect(guard.closeOwn(first)).toBe(false)
    expect(guard.shown.value).toBe(true)
    expect(guard.closeOwn(second)).toBe(true)
  })

  it('a close decided while the dialog was reopened does not close the new opening', async () => {
    const { form, ask, guard } = setup()
    guard.open()
    form.body = 'A'
    const request = guard.requestClose()
    guard.close()
    guard.open()
    await Promise.resolve()
    ask.answer(true)
    await request
    expect(guard.shown.value).toBe(true)
  })

  it('asks before a route change takes a touched dialog away', async () => {
    const ask = askedDialogs()
    const form = reactive({ body: '' })
    let guard!: ReturnType<typeof useCloseGuard>
    const Page = defineComponent({
      setup() {
        guard = useCloseGuard({ snapshot: () => form.body, dialogs: ask.dialogs })
        return () => h('div')
      },
    })
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/a', component: Page },
        { path: '/b', component: { render: () => h('p') } },
      ],
    })
    await router.push('/a')
    mount(RouterView, { global: { plugins: [router] } })
    await router.isReady()
    guard.open()
    form.body = '没保存的字'

    const kept = router.push('/b')
    await flushPromises()
    ask.answer(false)
    await kept
    expect(router.currentRoute.value.path).toBe('/a')
    expect(guard.shown.value).toBe(true)

    const left = router.push('/b')
    await flushPromises()
    ask.answer(true)
    await left
    expect(router.currentRoute.value.path).toBe('/b')
    expect(ask.asked.map((q) => q.title)).toEqual([DISCARD_QUESTION.title, DISCARD_QUESTION.title])
  })
})
