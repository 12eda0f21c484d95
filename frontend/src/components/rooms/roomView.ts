import type { UnwrapNestedRefs } from 'vue'
import type { RoomPageSession } from '@/rooms/roomPageSession'

/** The room page's session as its parts see it: refs unwrapped. */
export type RoomView = UnwrapNestedRefs<RoomPageSession>

export const QUICK_CHEERS = ['加油！', '稳住', '我先冲了', '已超你', '别停'] as const
export const CHEER_ALL = '加油！'
export const CHEER_ONE = '看好你！'
