/**
 * The overlay window's view of one room: its own load, its own listeners on the window's own
 * realtime client, and hiding its own window. Shared figures come from `roomDerived`.
 */
import { computed, ref } from 'vue'
import type { Room, RoomMember } from '@/api/rooms'
import type { EchoClient } from '@/realtime/useEcho'
import {
  IDLE_NUDGE_MINUTES,
  OVERLAY_CHEERS_KEPT,
  OVERLAY_TOP,
  cheerTargetName,
  minutesWithoutProgress,
  overlayBarPercent,
  overlayRemainingSeconds,
  placeOf,
  rankMembers,
  withCheer,
} from './roomDerived'
import { createEventTouches, mergeLoadedMembers, mergeLoadedRoom } from './loadMerge'
import { listenToRoom, roomFeedHandlers, type RoomListening } from './roomFeed'
import { createEmojiRain, OVERLAY_RAIN } from './roomMotion'

export const OVERLAY_CLOCK_MS = 1_000
export const HIDE_ENDED_AFTER_MS = 1_500
export const OVERLAY_WINDOW_LABEL = 'overlay'

export interface OverlayCheer {
  n: number
  from_name: string
  to_name: string | null
  message: string
}

export interface OverlayDeps {
  getRoom: (roomId: number) => Promise<{ room: Room | null; members: RoomMember[] }>
  echo: () => Pick<EchoClient, 'private' | 'leave'>
  disconnect: () => void
  window: { hide(): Promise<void>; startDragging(): Promise<void> }
  /** Only the overlay window hides itself and closes its client; elsewhere the page leaves only its handlers. */
  isOverlayWindow: boolean
  /** The signed-in user as stored now: the author may have signed in after this window started. */
  myUserId: () => number
  /** The window's realtime session: after a sign-out, a refused token or a new sign-in the room is followed anew. */
  session?: { onChange(fn: () => void): () => void; signedIn(): boolean }
  now?: () => number
}

export function createOverlaySession(deps: OverlayDeps) {
  const now = deps.now ?? Date.now
  const room = ref<Room | null>(null)
  const members = ref<RoomMember[]>([])
  const cheers = ref<OverlayCheer[]>([])
  const clock = ref(now())
  const lastProgressAt = ref(now())
  const myUserId = ref(deps.myUserId())
  const rain = createEmojiRain(OVERLAY_RAIN)
  /** The room's channel is down or refused: the window says so until the next subscription. */
  const liveDown = ref(false)
  let roomId = 0
  let cheerNumber = 0
  let listening: RoomListening | null = null
  /** The client the listeners are on: after a session change it is closed, and the next one is another. */
  let listeningOn: Pick<EchoClient, 'leave'> | null = null
  let stopSession: (() => void) | null = null
  let clockTimer: ReturnType<typeof setInterval> | null = null
  let hideTimer: ReturnType<typeof setTimeout> | null = null
  let generation = 0

  const ranking = computed(() => rankMembers(members.value))
  const topFive = computed(() => ranking.value.slice(0, OVERLAY_TOP))
  const me = computed(() => members.value.find((m) => m.user_id === myUserId.value))
  const myWords = computed(() => me.value?.words_delta ?? 0)
  const myCheatStatus = computed(() => me.value?.cheat_status ?? 'clean')
  const myPlace = computed(() => placeOf(ranking.value, myUserId.value))
  const remaining = computed(() => overlayRemainingSeconds(room.value, clock.value))
  const barPercent = (m: RoomMember) => overlayBarPercent(m.words_delta, members.value)
  const idleMinutes = computed(() => minutesWithoutProgress(room.value?.status, lastProgressAt.value, clock.value))
  const nudge = computed(() =>
    room.value?.status === 'active' && idleMinutes.value >= IDLE_NUDGE_MINUTES ? `已经 ${idleMinutes.value} 分钟没动了，是想 idea 还是被网页吸走了？` : null,
  )
  const newestCheer = computed(() => cheers.value[0] ?? null)

  async function hide(): Promise<void> {
    if (!deps.isOverlayWindow) return
    try {
      await deps.window.hide()
    } catch (error) {
      console.error('[Overlay] hide failed', error)
    }
  }

  function hideSoon(): void {
    if (hideTimer !== null) clearTimeout(hideTimer)
    hideTimer = setTimeout(() => {
      hideTimer = null
      void hide()
    }, HIDE_ENDED_AFTER_MS)
  }

  const touches = createEventTouches()
  const feed = roomFeedHandlers(
    { room, members },
    {
      progressed: () => (lastProgressAt.value = now()),
      cheer: (c) => {
        const cheer = { n: ++cheerNumber, from_name: c.from_name, to_name: cheerTargetName(c, members.value), message: c.message }
        cheers.value = withCheer(cheers.value, cheer, OVERLAY_CHEERS_KEPT)
        rain.start()
      },
      // A room that ends while the author writes elsewhere must not leave the window on top at 00:00.
      ended: hideSoon,
    },
    {
      myUserId: () => myUserId.value,
      now,
      events: ['.member.joined', '.member.left', '.words.updated', '.cheat.flagged', '.cheer.sent', '.room.started', '.room.ended'],
      touches,
    },
  )

  async function load(id: number): Promise<void> {
    const gen = generation
    const askedAt = touches.now()
    myUserId.value = deps.myUserId()
    try {
      const detail = await deps.getRoom(id)
      if (gen !== generation) return
      // Events that came while the load was under way are newer than its answer.
      members.value = mergeLoadedMembers(members.value, detail.members, (userId) => touches.memberSince(userId, askedAt))
      room.value = detail.room ? mergeLoadedRoom(room.value, detail.room, touches.roomSince(askedAt)) : null
      if (room.value?.status === 'ended') hideSoon()
      lastProgressAt.value = now()
    } catch (error) {
      console.error('[Overlay] load failed', error)
    }
  }

  function subscribe(id: number): void {
    try {
      const client = deps.echo()
      listening = listenToRoom(
        client,
        id,
        feed,
        () => {
          liveDown.value = false
          void load(id)
        },
        () => (liveDown.value = true),
      )
      listeningOn = client
    } catch (error) {
      console.error('[Overlay] realtime setup failed', error)
    }
  }

  /** Stops following the room: in the overlay window the channel is left, elsewhere only these handlers go. */
  function release(): void {
    listening?.stop()
    listening = null
    liveDown.value = false
    const client = listeningOn
    listeningOn = null
    if (client && roomId > 0 && deps.isOverlayWindow) {
      try {
        client.leave(`room.${roomId}`)
      } catch {
        /* leaving is best effort */
      }
    }
  }

  function watchSession(): void {
    if (stopSession || !deps.session) return
    const session = deps.session
    stopSession = session.onChange(() => {
      // The old client is closed with its session; its handles hear nothing more.
      listening?.stop()
      listening = null
      listeningOn = null
      myUserId.value = deps.myUserId()
      // Its subscription reloads the room, as every (re)subscription does.
      if (roomId > 0 && session.signedIn()) subscribe(roomId)
    })
  }

  async function show(id: number): Promise<void> {
    watchSession()
    if (clockTimer === null) clockTimer = setInterval(() => (clock.value = now()), OVERLAY_CLOCK_MS)
    roomId = id
    if (id > 0) {
      await load(id)
      if (roomId === id) subscribe(id)
    }
  }

  async function changeRoom(id: number): Promise<void> {
    if (id === roomId) return
    release()
    generation++
    if (hideTimer !== null) clearTimeout(hideTimer)
    hideTimer = null
    cheers.value = []
    rain.clear()
    members.value = []
    room.value = null
    touches.clear()
    lastProgressAt.value = now()
    roomId = id
    await load(id)
    if (id > 0 && roomId === id) subscribe(id)
  }

  function teardown(): void {
    generation++
    if (clockTimer !== null) clearInterval(clockTimer)
    if (hideTimer !== null) clearTimeout(hideTimer)
    clockTimer = null
    hideTimer = null
    rain.clear()
    release()
    stopSession?.()
    stopSession = null
    if (deps.isOverlayWindow) deps.disconnect()
  }

  /** The stored user changed (another window signed in): the author's own row is found anew. */
  function refreshUser(): void {
    myUserId.value = deps.myUserId()
  }

  function close(): void {
    void hide()
  }

  /** A primary press on the title bar lets the system move the window. */
  async function pressTitle(event: { button: number; target: EventTarget | null }): Promise<void> {
    if (event.button !== 0) return
    if (event.target instanceof Element && event.target.closest('.overlay-close')) return
    try {
      await deps.window.startDragging()
    } catch (error) {
      console.warn('[Overlay] startDragging failed', error)
    }
  }

  return {
    room,
    members,
    cheers,
    clock,
    rain,
    liveDown,
    ranking,
    topFive,
    myUserId,
    myWords,
    myCheatStatus,
    myPlace,
    remaining,
    barPercent,
    idleMinutes,
    nudge,
    newestCheer,
    show,
    changeRoom,
    teardown,
    refreshUser,
    close,
    pressTitle,
  }
}

export type OverlaySession = ReturnType<typeof createOverlaySession>
