import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import * as roomsApi from '@/api/rooms'
import type { Cheer, CheatStatus, Room, RoomDetail, RoomMember } from '@/api/rooms'
import { isRecord } from '@/api/types'
import { followStoredToken, onRealtimeSessionEnd, realtimeClient } from '@/realtime/session'
import type { ChannelHandle, EchoClient, EventHandler } from '@/realtime/useEcho'
import { createEventTouches, mergeLoadedMembers, mergeLoadedRoom } from '@/rooms/loadMerge'
import { sprintCount, textSample } from '@/rooms/wordCount'

export const SPRINT_REPORT_MS = 5_000

/**
 * A source's text, whole or as its sprint count with a way to read its last white-space-free
 * units: a long chapter is not counted again on every keystroke.
 */
export type SprintText = string | { units: number; sample(): string }

const countOf = (text: SprintText): number => (typeof text === 'string' ? sprintCount(text) : text.units)
export const SPRINT_CHEERS_KEPT = 30

const isUserId = (value: unknown): value is number => Number.isSafeInteger(value)

function syncedAt(date: Date): string {
  const two = (n: number) => String(n).padStart(2, '0')
  return `已同步 · ${two(date.getHours())}:${two(date.getMinutes())}`
}

function failureText(error: unknown): string {
  const message = (error as { response?: { data?: { message?: unknown } } })?.response?.data?.message
  return typeof message === 'string' && message !== '' ? `同步失败 · ${message}` : '同步失败 …'
}

export const useSprintStore = defineStore('sprint', () => {
  const room = ref<Room | null>(null)
  const members = ref<RoomMember[]>([])
  const cheers = ref<Cheer[]>([])
  const wordsStart = ref(0)
  const wordsCurrent = ref(0)
  const myCheatScore = ref(0)
  const myCheatStatus = ref<CheatStatus | string>('clean')
  const lastSyncStatus = ref('')
  const roomId = ref<number | null>(null)
  const activeRoomId = computed(() => roomId.value)
  const isActiveSprint = computed(() => room.value?.status === 'active')

  let userId: number | null = null
  const baselines = new Map<string, number>()
  let sample = ''
  let handle: ChannelHandle | null = null
  let echo: EchoClient | null = null
  let timer: ReturnType<typeof setInterval> | null = null
  /** Bumped by every activate and deactivate: answers of an earlier one are dropped. */
  let generation = 0
  let reportSeq = 0
  /** A room load only overwrites what no event has changed since it was asked. */
  const touches = createEventTouches()

  /**
   * The counts of a new sprint. The baselines stay: they hold each source's count at this moment,
   * so the first keystroke or IME commit after the start counts like every later one.
   */
  function resetCounts(): void {
    wordsStart.value = 0
    wordsCurrent.value = 0
    myCheatScore.value = 0
    myCheatStatus.value = 'clean'
  }

  /** Text that came into a source without being written (a loaded chapter, a restored draft) is no progress. */
  function setBaseline(source: string, text: SprintText): void {
    baselines.set(source, countOf(text))
  }

  function bumpFromText(source: string, text: SprintText): void {
    const count = countOf(text)
    const baseline = baselines.get(source)
    baselines.set(source, count)
    // Outside a running sprint, and for a source first seen during one, the count is only a baseline.
    if (!isActiveSprint.value || baseline === undefined) return
    const change = count - baseline
    if (change !== 0) wordsCurrent.value = Math.max(0, wordsCurrent.value + change)
    if (change > 0) sample = textSample(typeof text === 'string' ? text : text.sample())
  }

  function rowOf(id: unknown): RoomMember | undefined {
    return isUserId(id) ? members.value.find((m) => m.user_id === id) : undefined
  }

  const handlers: Record<string, EventHandler> = {
    '.member.joined': (p) => {
      const member = isRecord(p) ? p.member : null
      if (!isRecord(member) || !isUserId(member.user_id)) return
      touches.member(member.user_id)
      const row = rowOf(member.user_id)
      if (row) Object.assign(row, member)
      else members.value.push(member as unknown as RoomMember)
    },
    '.member.left': (p) => {
      if (!isRecord(p) || !isUserId(p.user_id)) return
      touches.member(p.user_id)
      members.value = members.value.filter((m) => m.user_id !== p.user_id)
    },
    '.member.ready_changed': (p) => {
      const row = isRecord(p) ? rowOf(p.user_id) : undefined
      if (!row || typeof p.is_ready !== 'boolean') return
      touches.member(row.user_id)
      row.is_ready = p.is_ready
    },
    '.room.started': (p) => {
      touches.room()
      if (room.value) {
        room.value.status = 'active'
        if (isRecord(p) && typeof p.started_at === 'string') room.value.started_at = p.started_at
      }
      resetCounts()
    },
    '.room.ended': () => {
      touches.room()
      if (room.value) room.value.status = 'ended'
    },
    '.words.updated': (p) => {
      const row = isRecord(p) ? rowOf(p.user_id) : undefined
      if (!row) return
      touches.member(row.user_id)
      if (Number.isFinite(p.words_current)) row.words_current = p.words_current
      if (Number.isFinite(p.words_delta)) row.words_delta = p.words_delta
    },
    '.cheat.flagged': (p) => {
      if (!isRecord(p) || !isUserId(p.user_id)) return
      const row = rowOf(p.user_id)
      if (row) {
        touches.member(row.user_id)
        if (Number.isFinite(p.cheat_score)) row.cheat_score = p.cheat_score as number
        if (typeof p.status === 'string') row.cheat_status = p.status as CheatStatus
      }
      if (p.user_id === userId) {
        if (Number.isFinite(p.cheat_score)) myCheatScore.value = p.cheat_score as number
        if (typeof p.status === 'string') myCheatStatus.value = p.status
      }
    },
    '.cheer.sent': (p) => {
      if (!isRecord(p) || typeof p.message !== 'string') return
      const cheer: Cheer = { from_name: typeof p.from_name === 'string' ? p.from_name : '', message: p.message }
      if (isUserId(p.to_user_id)) cheer.to_user_id = p.to_user_id
      cheers.value = [cheer, ...cheers.value].slice(0, SPRINT_CHEERS_KEPT)
    },
  }

  /** The first room load of an activation: the author's own row gives the counts. */
  function takeFirstLoad(detail: RoomDetail): void {
    room.value = detail.room
    members.value = detail.members
    const me = detail.members.find((m) => m.user_id === userId)
    if (me) {
      wordsStart.value = me.words_start ?? 0
      wordsCurrent.value = Math.max(0, me.words_current ?? 0)
      myCheatScore.value = me.cheat_score ?? 0
      myCheatStatus.value = me.cheat_status ?? 'clean'
    }
  }

  /**
   * A room load of a room already followed: rows and room fields changed by an event since the
   * load was asked stay as the event left them, and a status never steps back.
   */
  function mergeLoaded(detail: RoomDetail, askedAt: number): void {
    members.value = mergeLoadedMembers(members.value, detail.members, (id) => touches.memberSince(id, askedAt))
    const loaded = detail.room
    if (!loaded) return
    const before = room.value
    room.value = mergeLoadedRoom(before, loaded, touches.roomSince(askedAt))
    // The start was missed (a drop, or before the subscription): count from now as the event would.
    if (before && before.status !== 'active' && room.value.status === 'active') resetCounts()
  }

  async function reloadRoom(): Promise<void> {
    const id = roomId.value
    if (id === null) return
    const gen = generation
    const askedAt = touches.now()
    try {
      const detail = await roomsApi.getRoom(id)
      if (gen !== generation) return
      // An activation whose own load failed takes a later one as its first.
      if (room.value === null) takeFirstLoad(detail)
      else mergeLoaded(detail, askedAt)
    } catch {
      /* the next subscription or tick tries again */
    }
  }

  async function report(): Promise<void> {
    const id = roomId.value
    if (id === null) return
    if (!handle?.isSubscribed) await reloadRoom()
    if (roomId.value !== id || !isActiveSprint.value) return
    const gen = generation
    const seq = ++reportSeq
    const current = (answer: boolean) => gen === generation && seq === reportSeq && (!answer || isActiveSprint.value)
    try {
      const answer = await roomsApi.syncRoomWords(id, wordsCurrent.value, sample || undefined)
      if (!current(true) || !answer) return
      const row = rowOf(userId)
      if (row) {
        row.words_current = answer.words_current
        row.words_delta = answer.words_delta
        row.cheat_score = answer.cheat_score
        row.cheat_status = answer.cheat_status
      }
      myCheatScore.value = answer.cheat_score
      myCheatStatus.value = answer.cheat_status
      lastSyncStatus.value = syncedAt(new Date())
    } catch (error) {
      if (current(false)) lastSyncStatus.value = failureText(error)
    }
  }

  function subscribe(id: number): void {
    try {
      const client = realtimeClient()
      const channel = client.private(`room.${id}`)
      for (const [event, fn] of Object.entries(handlers)) channel.listen(event, fn)
      channel.subscribed(onSubscribed)
      handle = channel
      echo = client
    } catch (error) {
      console.error('[sprint] echo subscribe failed', error)
    }
  }

  function onSubscribed(): void {
    void reloadRoom()
  }

  async function activate(id: number, forUserId: number): Promise<void> {
    if (roomId.value === id && userId === forUserId) {
      await reloadRoom()
      return
    }
    deactivate()
    // A session that ended unnoticed ends before this activation, not in the middle of it.
    followStoredToken()
    const gen = generation
    roomId.value = id
    userId = forUserId
    try {
      const detail = await roomsApi.getRoom(id)
      if (gen !== generation) return
      takeFirstLoad(detail)
    } catch {
      if (gen !== generation) return
    }
    followStoredToken()
    if (gen !== generation) return
    subscribe(id)
    timer = setInterval(() => void report(), SPRINT_REPORT_MS)
  }

  function deactivate(): void {
    generation++
    if (timer !== null) clearInterval(timer)
    timer = null
    if (handle && echo && roomId.value !== null) {
      try {
        echo.leave(`room.${roomId.value}`)
      } catch {
        /* leaving is best effort */
      }
    }
    handle = null
    echo = null
    roomId.value = null
    userId = null
    room.value = null
    members.value = []
    cheers.value = []
    resetCounts()
    // The baselines are the sources' counts, not the room's: kept, a chapter still open when the author
    // follows a room again (another room, a new sign-in) counts from its first keystroke.
    sample = ''
    lastSyncStatus.value = ''
    touches.clear()
  }

  // The count belongs to one sign-in: none of it may be reported under another author's token.
  onRealtimeSessionEnd(deactivate)

  return {
    room,
    members,
    cheers,
    wordsStart,
    wordsCurrent,
    myCheatScore,
    myCheatStatus,
    lastSyncStatus,
    activeRoomId,
    isActiveSprint,
    bumpFromText,
    setBaseline,
    activate,
    deactivate,
  }
})
