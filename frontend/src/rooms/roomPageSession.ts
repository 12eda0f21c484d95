/**
 * What the room page does with one room: opening, joining, listening, the timers and the author's
 * actions. The page only renders this state; tests drive it with fakes of its dependencies.
 */
import { computed, reactive, ref } from 'vue'
import type * as RoomsApi from '@/api/rooms'
import type { Room, RoomMember } from '@/api/rooms'
import { errorText, failureText, serviceMessage } from '@/errors'
import type { EchoClient } from '@/realtime/useEcho'
import type { DialogService } from '@/services/dialog'
import { runLoad, startingLoad } from '@/services/loadState'
import type { ToastService } from '@/services/toast'
import { RoomInviteText } from './inviteText'
import {
  PAGE_CHEERS_KEPT,
  computedRelayWriter,
  cheerTargetName,
  elapsedSeconds,
  emptySeats,
  heartbeatAgeSeconds,
  instantOfLocalInput,
  isLobby,
  isMemberIdle,
  laneScale,
  minutesWithoutProgress,
  nextRelayWriter,
  rankMembers,
  relayOrder,
  remainingSeconds,
  scheduleTimeText,
  turnRemainingSeconds,
  withCheer,
  wordsPerMinute,
} from './roomDerived'
import { createEventTouches, mergeLoadedMembers, mergeLoadedRoom } from './loadMerge'
import { listenToRoom, mergeMember, roomFeedHandlers, type FeedCheer, type RoomListening } from './roomFeed'
import { createCountdownTicker, createEmojiRain, PAGE_RAIN } from './roomMotion'

export const CLOCK_MS = 1_000
export const RELAY_POLL_MS = 3_000
/** Joins, departures and readiness in the lobby come in bursts; the room is reloaded once after each. */
export const LOBBY_RELOAD_MS = 250

/** The service moves a lobby between these statuses without an event of its own. */
const LOBBY_MEMBER_EVENTS = ['.member.joined', '.member.left', '.member.ready_changed'] as const

type Api = Pick<
  typeof RoomsApi,
  'getRoom' | 'joinRoom' | 'setRoomReady' | 'startRoom' | 'scheduleRoomStart' | 'leaveRoom' | 'endRoom' | 'sendRoomCheer' | 'tickRoomRelay'
>

export interface RoomPageDeps {
  api: Api
  echo: () => Pick<EchoClient, 'private'>
  sprint: { activate(roomId: number, userId: number): unknown; deactivate(): void; readonly wordsCurrent: number }
  shell: { spawnOverlay(roomId: number): Promise<void>; closeOverlay(): Promise<void> }
  toast: ToastService
  dialog: DialogService
  toRoomList: (replace?: boolean) => void
  myUser: () => { id: number; name?: string | null } | null
  writeClipboard: (text: string) => Promise<void>
  /** The window's realtime session: after a sign-out, a refused token or a new sign-in the page starts over. */
  session?: { onChange(fn: () => void): () => void; signedIn(): boolean }
  now?: () => number
}

export interface PageCheer extends FeedCheer {
  key: number
}

export function createRoomPageSession(deps: RoomPageDeps) {
  const now = deps.now ?? Date.now
  const room = ref<Room | null>(null)
  const members = ref<RoomMember[]>([])
  const cheers = ref<PageCheer[]>([])
  const clock = ref(now())
  const relayFromService = ref<number | null>(null)
  const resultShown = ref(false)
  const readyBusy = ref(false)
  const startBusy = ref(false)
  const scheduleInput = ref('')
  const lastProgressAt = ref(now())
  const inviteShown = ref(false)
  const countdown = createCountdownTicker(now)
  const rain = createEmojiRain(PAGE_RAIN)
  const roomId = ref<number | null>(null)
  /** The room's channel is down or refused: the page says so until the next subscription. */
  const liveDown = ref(false)
  /** The room's own load; while it failed the page shows the failure block with "重试" instead of a room. */
  const load = reactive(startingLoad())

  let listening: RoomListening | null = null
  let generation = 0
  /** Counts openings only: a page left after the membership is known still hands the room to the store. */
  let openSeq = 0
  let lobbyReloadTimer: ReturnType<typeof setTimeout> | null = null
  /** The start this page has already acted on (its `started_at`), so an event and a reload act once. */
  let startHandled: string | null | undefined
  let stopSession: (() => void) | null = null
  let cheerKey = 0
  let clockTimer: ReturnType<typeof setInterval> | null = null
  let relayTimer: ReturnType<typeof setInterval> | null = null

  const myId = computed(() => deps.myUser()?.id ?? 0)
  const me = computed(() => members.value.find((m) => m.user_id === myId.value))
  const isHost = computed(() => !!room.value && room.value.host_id === myId.value)
  const readyCount = computed(() => members.value.filter((m) => m.is_ready).length)
  const lobby = computed(() => isLobby(room.value?.status))
  const allReady = computed(() => lobby.value && members.value.length > 0 && members.value.every((m) => m.is_ready))
  const elapsed = computed(() => elapsedSeconds(room.value, clock.value))
  const remaining = computed(() => remainingSeconds(room.value, clock.value))
  const myCount = computed(() => deps.sprint.wordsCurrent)
  const mySpeed = computed(() => wordsPerMinute(myCount.value, elapsed.value))
  const ranking = computed(() => rankMembers(members.value))
  const scale = computed(() => laneScale(room.value, members.value))
  const speedOf = (m: RoomMember) => wordsPerMinute(m.words_delta ?? 0, elapsed.value)
  const idle = (m: RoomMember) => isMemberIdle(m, clock.value)
  const myHeartbeatAge = computed(() => heartbeatAgeSeconds(me.value, clock.value))
  const idleMinutes = computed(() => minutesWithoutProgress(room.value?.status, lastProgressAt.value, clock.value))
  const seats = computed(() => emptySeats(room.value, members.value.length))
  const order = computed(() => relayOrder(members.value))
  const relayWriter = computed(() => relayFromService.value ?? computedRelayWriter(room.value, members.value, clock.value))
  const nextWriter = computed(() => nextRelayWriter(order.value, relayWriter.value))
  const turnRemaining = computed(() => turnRemainingSeconds(room.value, clock.value))
  const myTurn = computed(() => room.value?.mode === 'relay' && relayWriter.value !== null && relayWriter.value === myId.value)
  const nameOf = (userId: number | null) => (userId === null ? '—' : members.value.find((m) => m.user_id === userId)?.name || '—')
  const cheerTarget = (c: FeedCheer) => cheerTargetName(c, members.value)
  const inviteText = computed(() => (room.value ? RoomInviteText(deps.myUser()?.name, room.value.name, room.value.room_code) : ''))

  const touches = createEventTouches()
  const feed = roomFeedHandlers(
    { room, members },
    {
      countdown: (at) => countdown.start(at),
      started: () => onStarted(),
      ended: () => {
        void deps.shell.closeOverlay().catch(() => undefined)
        resultShown.value = true
      },
      relaySwitched: (userId) => (relayFromService.value = userId),
      cheer: (cheer) => {
        cheers.value = withCheer(cheers.value, { ...cheer, key: ++cheerKey }, PAGE_CHEERS_KEPT)
        rain.start()
      },
      progressed: () => (lastProgressAt.value = now()),
    },
    { myUserId: () => myId.value, now, touches },
  )

  const current = (gen: number, id: number) => gen === generation && roomId.value === id
  /** Read anew: loads and events change the room behind any earlier look at it. */
  const statusShown = () => room.value?.status

  /** The sprint began: by its event, or found by a reload that missed the event. */
  function onStarted(): void {
    const id = roomId.value
    if (id === null) return
    const startedAt = room.value?.started_at ?? null
    if (startHandled !== undefined && startHandled === startedAt) return
    startHandled = startedAt
    lastProgressAt.value = now()
    deps.shell.spawnOverlay(id).then(
      () => deps.toast.info('已发车 · 悬浮小窗在屏幕左上角'),
      (error) => deps.toast.warning(`小窗未启动：${errorText(error)}`),
    )
  }

  // The stand-in and the service switch a lobby between "waiting" and "ready_check" silently.
  const lobbyBurst = () => {
    if (!lobby.value || roomId.value === null) return
    const id = roomId.value
    if (lobbyReloadTimer !== null) clearTimeout(lobbyReloadTimer)
    lobbyReloadTimer = setTimeout(() => {
      lobbyReloadTimer = null
      void reload(id)
    }, LOBBY_RELOAD_MS)
  }
  const listeners: Partial<Record<string, (payload: unknown) => void>> = { ...feed }
  for (const event of LOBBY_MEMBER_EVENTS) {
    const apply = feed[event]
    listeners[event] = (payload) => {
      apply?.(payload)
      lobbyBurst()
    }
  }

  /** A reload after a (re)subscription: the channel may have missed events while it was away. */
  async function reload(id: number): Promise<void> {
    const gen = generation
    const askedAt = touches.now()
    try {
      const detail = await deps.api.getRoom(id)
      if (!current(gen, id) || !detail.room) return
      // Events that came while the load was under way are newer than its answer.
      const before = room.value?.status
      members.value = mergeLoadedMembers(members.value, detail.members, (userId) => touches.memberSince(userId, askedAt))
      room.value = mergeLoadedRoom(room.value, detail.room, touches.roomSince(askedAt))
      if (room.value.status === 'active' && (isLobby(before) || before === 'countdown')) {
        // The start event was missed: the layer says GO! and the overlay comes up as the event would have done.
        countdown.start(now())
        onStarted()
      }
      if (room.value.status === 'ended') resultShown.value = true
    } catch {
      /* the next subscription or the events bring it */
    }
  }

  async function open(id: number): Promise<void> {
    stopListening()
    watchSession()
    const gen = ++generation
    const opening = ++openSeq
    // Once the author is known to be in the room the store follows it, even if the page is left meanwhile.
    let handed = false
    const handToStore = () => {
      if (handed || opening !== openSeq) return
      handed = true
      void deps.sprint.activate(id, myId.value)
    }
    startHandled = undefined
    if (lobbyReloadTimer !== null) clearTimeout(lobbyReloadTimer)
    lobbyReloadTimer = null
    roomId.value = id
    room.value = null
    members.value = []
    cheers.value = []
    relayFromService.value = null
    resultShown.value = false
    touches.clear()
    countdown.stop()
    rain.clear()
    lastProgressAt.value = now()

    const loaded = await runLoad(
      load,
      async () => {
        const detail = await deps.api.getRoom(id)
        if (detail.members.some((m) => m.user_id === myId.value)) handToStore()
        if (!current(gen, id)) return
        room.value = detail.room
        members.value = detail.members
        if (detail.room?.status === 'active') {
          // The page opened on a running sprint: that start needs no toast of its own.
          startHandled = detail.room.started_at ?? null
          void deps.shell.spawnOverlay(id).catch(() => undefined)
        }
        if (detail.room?.status === 'ended') resultShown.value = true
      },
      { current: () => current(gen, id) },
    )
    if (!current(gen, id)) return
    // Not knowing the room, the page cannot tell whether the author is in it: a join could take
    // a seat by mistake, or fail and leave for the list before the author read why. "重试" opens anew.
    if (!loaded.ok) return

    // An ended room is only shown: a join would be refused and take the page away from its result.
    const member = members.value.some((m) => m.user_id === myId.value)
    if (statusShown() !== 'ended' && !member) {
      try {
        const joined = await deps.api.joinRoom(id)
        handToStore()
        if (!current(gen, id)) return
        if (joined?.me) members.value = mergeMember(members.value, joined.me)
        if (joined?.room) room.value = joined.room
      } catch (error) {
        if (!current(gen, id)) return
        deps.toast.error(failureText('加入', error))
        deps.toRoomList(true)
        return
      }
    }

    handToStore()
    listen(id)
  }

  /** "重试" of the failure block: the room is opened as on the page's first showing. */
  function retry(): Promise<void> {
    return roomId.value === null ? Promise.resolve() : open(roomId.value)
  }

  function listen(id: number): void {
    try {
      listening = listenToRoom(
        deps.echo(),
        id,
        listeners,
        () => {
          liveDown.value = false
          void reload(id)
        },
        () => (liveDown.value = true),
      )
    } catch {
      deps.toast.warning('实时连接失败，字数将延迟同步')
    }
  }

  function watchSession(): void {
    if (stopSession || !deps.session) return
    const session = deps.session
    stopSession = session.onChange(() => {
      stopListening()
      const id = roomId.value
      // Signed out, or refused: nothing can be subscribed until the next sign-in starts over.
      if (id === null || !session.signedIn()) return
      void open(id)
    })
  }

  function stopListening(): void {
    listening?.stop()
    listening = null
    liveDown.value = false
  }

  async function pollRelay(): Promise<void> {
    const r = room.value
    if (!r || r.mode !== 'relay' || r.status !== 'active') return
    const id = r.id
    try {
      const tick = await deps.api.tickRoomRelay(id)
      if (roomId.value === id && tick && Number.isSafeInteger(tick.current_user_id)) relayFromService.value = tick.current_user_id
    } catch {
      /* the computed writer stands in */
    }
  }

  function startTimers(): void {
    if (clockTimer === null) clockTimer = setInterval(() => (clock.value = now()), CLOCK_MS)
    if (relayTimer === null) relayTimer = setInterval(() => void pollRelay(), RELAY_POLL_MS)
  }

  /** The page is left: its timers and listeners go; the sprint store keeps the room. */
  function dispose(): void {
    generation++
    if (clockTimer !== null) clearInterval(clockTimer)
    if (relayTimer !== null) clearInterval(relayTimer)
    clockTimer = null
    relayTimer = null
    countdown.stop()
    rain.clear()
    if (lobbyReloadTimer !== null) clearTimeout(lobbyReloadTimer)
    lobbyReloadTimer = null
    stopListening()
    stopSession?.()
    stopSession = null
  }

  async function toggleReady(): Promise<void> {
    const id = roomId.value
    if (readyBusy.value || id === null) return
    readyBusy.value = true
    try {
      const ready = await deps.api.setRoomReady(id, !me.value?.is_ready)
      // An answer that does not say leaves the row to the event or the next reload.
      if (roomId.value !== id || ready === null) return
      members.value = members.value.map((m) => (m.user_id === myId.value ? { ...m, is_ready: ready } : m))
    } catch (error) {
      deps.toast.error(failureText('切换', error))
    } finally {
      readyBusy.value = false
    }
  }

  async function start(): Promise<void> {
    const id = roomId.value
    if (startBusy.value || id === null) return
    startBusy.value = true
    try {
      await deps.api.startRoom(id)
    } catch (error) {
      deps.toast.warning(serviceMessage(error) ?? '发车失败')
    } finally {
      startBusy.value = false
    }
  }

  async function schedule(): Promise<void> {
    const id = roomId.value
    const at = instantOfLocalInput(scheduleInput.value)
    if (id === null || at === null) return
    try {
      const answer = await deps.api.scheduleRoomStart(id, at)
      if (roomId.value !== id) return
      if (room.value) room.value = { ...room.value, scheduled_start_at: answer }
      deps.toast.success(`已预约：${answer ? scheduleTimeText(answer, now()) : ''}`)
      scheduleInput.value = ''
    } catch (error) {
      deps.toast.error(failureText('预约', error))
    }
  }

  async function cancelSchedule(): Promise<void> {
    const id = roomId.value
    if (id === null) return
    try {
      await deps.api.scheduleRoomStart(id, null)
      if (roomId.value !== id) return
      if (room.value) room.value = { ...room.value, scheduled_start_at: null }
      deps.toast.success('已取消预约')
    } catch (error) {
      deps.toast.error(failureText('取消', error))
    }
  }

  async function copyCode(): Promise<void> {
    const code = room.value?.room_code
    if (!code) return
    try {
      await deps.writeClipboard(code)
      deps.toast.success(`已复制：${code}`)
    } catch {
      /* nothing to say: the code is on screen */
    }
  }

  async function copyInvite(): Promise<void> {
    try {
      await deps.writeClipboard(inviteText.value)
      deps.toast.success('已复制邀请口令，发给好友就行')
    } catch {
      deps.toast.error('复制失败，请手动选中复制')
    }
  }

  async function showOverlay(): Promise<void> {
    const id = roomId.value
    if (id === null) return
    try {
      await deps.shell.spawnOverlay(id)
      deps.toast.success('已拉起悬浮小窗')
    } catch (error) {
      deps.toast.error(`小窗拉起失败：${errorText(error)}`)
    }
  }

  function cheer(message: string, toUserId?: number): void {
    const id = roomId.value
    if (id === null) return
    // The cheer shows when its event comes back, for the sender too.
    // A refusal (the service limits cheers per member) is silent, like any failed cheer: the author
    // sees the cheers that did go out, and a flood of clicks should not become a flood of warnings.
    void deps.api.sendRoomCheer(id, message, toUserId).catch(() => undefined)
  }

  async function leave(): Promise<void> {
    const id = roomId.value
    if (id !== null) await deps.api.leaveRoom(id).catch(() => undefined)
    deps.sprint.deactivate()
    void deps.shell.closeOverlay().catch(() => undefined)
    deps.toRoomList()
  }

  async function end(): Promise<void> {
    const id = roomId.value
    if (id === null) return
    const sure = await deps.dialog.confirm({
      title: '结束房间',
      content: '结束房间所有人都会被踢出，确认？',
      positiveText: '结束',
      negativeText: '取消',
      danger: true,
    })
    if (!sure || roomId.value !== id) return
    try {
      await deps.api.endRoom(id)
      if (roomId.value !== id) return
      deps.toast.success('房间已结束')
      void deps.shell.closeOverlay().catch(() => undefined)
      if (room.value) room.value = { ...room.value, status: 'ended' }
      resultShown.value = true
    } catch (error) {
      deps.toast.error(`结束失败：${errorText(error)}`)
    }
  }

  function closeResult(): void {
    resultShown.value = false
    deps.sprint.deactivate()
    // A room that ended while the author wrote elsewhere must not leave the overlay on top.
    void deps.shell.closeOverlay().catch(() => undefined)
    deps.toRoomList()
  }

  return {
    room,
    members,
    cheers,
    clock,
    resultShown,
    readyBusy,
    startBusy,
    scheduleInput,
    inviteShown,
    countdown,
    rain,
    roomId,
    liveDown,
    load,
    me,
    myId,
    isHost,
    readyCount,
    lobby,
    allReady,
    elapsed,
    remaining,
    myCount,
    mySpeed,
    ranking,
    scale,
    speedOf,
    idle,
    myHeartbeatAge,
    idleMinutes,
    seats,
    relayWriter,
    nextWriter,
    turnRemaining,
    myTurn,
    nameOf,
    cheerTarget,
    inviteText,
    open,
    retry,
    startTimers,
    dispose,
    toggleReady,
    start,
    schedule,
    cancelSchedule,
    copyCode,
    copyInvite,
    showOverlay,
    cheer,
    leave,
    end,
    closeResult,
  }
}

export type RoomPageSession = ReturnType<typeof createRoomPageSession>
