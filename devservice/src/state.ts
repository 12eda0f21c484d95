import { randomBytes } from 'node:crypto'
import { Clock } from './clock.js'
import { RealtimeHub } from './realtime/hub.js'

export interface UserRecord {
  id: number
  name: string
  avatar: string
  is_author: boolean
  is_admin: boolean
  username: string
  phone: string
  password: string
}

/** One service area's in-memory data, created from its seed on first use and after a reset. */
export interface AreaDefinition<T> {
  name: string
  seed(state: State): T
}

export const DEMO_USER = {
  username: 'demo',
  phone: '13800138000',
  password: 'quillora123',
} as const

/** Other writers of the rooms and friends areas; tests sign them in through `/__control/token`. */
const SEEDED_WRITERS: [id: number, name: string, username: string][] = [
  [31, '白露', 'bailu'],
  [32, '岑溪', 'cenxi'],
  [33, '远山', 'yuanshan'],
  [34, '青柠', 'qingning'],
  [35, '南风', 'nanfeng'],
  [36, '秋池', 'qiuchi'],
]

function seedUsers(): UserRecord[] {
  const writers: UserRecord[] = SEEDED_WRITERS.map(([id, name, username]) => ({
    id,
    name,
    avatar: '',
    is_author: true,
    is_admin: false,
    username,
    phone: `1370000${String(id).padStart(4, '0')}`,
    password: `${username}-pass`,
  }))
  return [
    {
      id: 1,
      name: '林墨',
      avatar: '',
      is_author: true,
      is_admin: false,
      username: DEMO_USER.username,
      phone: DEMO_USER.phone,
      password: DEMO_USER.password,
    },
    {
      id: 2,
      name: '审核员',
      avatar: '',
      is_author: false,
      is_admin: true,
      username: 'admin',
      phone: '13900139000',
      password: 'quillora-admin',
    },
    ...writers,
  ]
}

/**
 * Which rows the seeds make: the demo desk a new author sees, or that desk with rows built to break
 * a careless page (active markup, script addresses, citations of no record, unknown headings).
 */
export type FixtureSet = 'demo' | 'hostile'
export const FIXTURE_SETS: readonly FixtureSet[] = ['demo', 'hostile']

/** Work due at the clock's time (timed room transitions), run when the clock moves and on the service's beat. */
type Ticker = (state: State) => void
const TICKERS: Ticker[] = []
export function registerTicker(ticker: Ticker): void {
  if (!TICKERS.includes(ticker)) TICKERS.push(ticker)
}

export class State {
  readonly clock = new Clock()
  /** Sockets and channels outlive a reset, as a real service's connections would. */
  readonly realtime = new RealtimeHub()
  users: UserRecord[] = seedUsers()
  tokens = new Map<string, number>()
  fixtures: FixtureSet = 'demo'
  /** Receives the text messages a real service would send; kept across resets. */
  onTextMessage: ((phone: string, text: string) => void) | null = null
  private nextIds = new Map<string, number>()
  private areas = new Map<string, unknown>()

  reset(): void {
    this.users = seedUsers()
    this.tokens.clear()
    this.nextIds.clear()
    this.areas.clear()
    this.fixtures = 'demo'
    this.clock.reset()
    this.realtime.resetControls()
  }

  /** Fires what is due at the clock's time. */
  tick(): void {
    for (const ticker of TICKERS) ticker(this)
  }

  /** Switches the seed rows; the named areas are seeded again from the new set on their next use. */
  useFixtures(set: FixtureSet, reseeded: AreaDefinition<unknown>[]): void {
    this.fixtures = set
    for (const definition of reseeded) this.areas.delete(definition.name)
  }

  hasArea(definition: AreaDefinition<unknown>): boolean {
    return this.areas.has(definition.name)
  }

  area<T>(definition: AreaDefinition<T>): T {
    if (!this.areas.has(definition.name)) this.areas.set(definition.name, definition.seed(this))
    return this.areas.get(definition.name) as T
  }

  /** Ids per kind of record, starting above the seeded ones. */
  nextId(kind: string, floor = 1000): number {
    const next = Math.max(this.nextIds.get(kind) ?? floor, floor) + 1
    this.nextIds.set(kind, next)
    return next
  }

  issueToken(userId: number, given?: string): string {
    const token = given ?? `qt_${userId}_${randomBytes(18).toString('hex')}`
    this.tokens.set(token, userId)
    return token
  }

  user(id: number): UserRecord | undefined {
    return this.users.find((u) => u.id === id)
  }

  publicUser(id: number) {
    const u = this.user(id)
    if (!u) return null
    return { id: u.id, name: u.name, avatar: u.avatar, is_author: u.is_author, is_admin: u.is_admin }
  }
}
