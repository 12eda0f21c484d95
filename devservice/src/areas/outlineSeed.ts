import type { State } from '../state.js'
import type { OutlineRecord } from './outlines.js'
import { createSettingRecord, worldSettings, type SettingRecord, type SettingType } from './worldSettings.js'

const DAY = 24 * 3_600_000

type SeedOutline = Omit<OutlineRecord, 'created_at' | 'roots' | 'user_id'> & { daysAgo: number; user_id?: number }

const beat = (index: number, title: string, summary: string, key_events: string[], archetype_used: string) => ({
  index,
  title,
  summary,
  key_events,
  archetype_used,
})

/** An outline with nothing generated in it yet. */
const stub = (fields: Pick<SeedOutline, 'id' | 'daysAgo' | 'title' | 'logline' | 'status' | 'genre' | 'channel'> & { user_id?: number }): SeedOutline => ({
  main_line: '',
  book_id: null,
  mode: 'character',
  target_words: 0,
  characters: [],
  chapters: [],
  background: {},
  imported: null,
  ...fields,
})

/** The record a seeded outline cites and was partly imported into; made when the book has no such record. */
function seededSetting(state: State, bookId: number, type: SettingType, name: string, description: string): SettingRecord {
  const settings = worldSettings(state)
  const found = settings.find((s) => s.user_id === 1 && s.book_id === bookId && s.name === name)
  if (found) return found
  return createSettingRecord(state, 1, bookId, { type, name, summary: description })
}

export function seedOutlines(state: State): OutlineRecord[] {
  const keeper = seededSetting(state, 1, 'character', '沈棠', '新来的守灯人')
  const letters = seededSetting(state, 1, 'item', '未寄出的信', '塔顶找到的一叠旧信')
  const seeds: SeedOutline[] = [
    {
      id: 1,
      daysAgo: 1,
      title: '雾港守灯人',
      logline: '守灯人沈棠在塔顶的旧信里，读到了下一个将要消失的人。',
      main_line: '',
      status: 'done',
      book_id: 1,
      genre: 'xuanyi',
      mode: 'character',
      channel: 3,
      target_words: 300000,
      characters: [
        { name: '沈棠', role: '主角', archetype: '冰山', frame: '沉默寡言的新任守灯人', core: '想弄清父亲当年为何离开雾港', arc: '从旁观者变成揭开真相的人' },
        { name: '老周', role: '引路人', archetype: '隐世高人', frame: '码头上修船的老人', core: '守着三十年前的秘密' },
        { name: '林秋', archetype: '宿敌', frame: '港务局的年轻调查员', arc: '由怀疑到并肩' },
      ],
      chapters: [
        beat(1, '起雾的早晨', `沈棠接手灯塔，在塔顶发现@[${letters.name}](setting:${letters.id})。`, ['接手灯塔', '发现旧信'], '解谜'),
        beat(2, '塔顶的信', `@[${keeper.name}](setting:${keeper.id})按信上的地址找到码头，老周避而不见。`, ['寻找收信人', '老周的沉默'], '解谜'),
        beat(3, '码头失踪案', '第一个收信人失踪，港务局派来林秋调查。', ['失踪', '林秋登场'], '成长'),
        beat(4, '第二封信', '第二封信指向沈棠自己。', ['自己的名字'], '解谜'),
      ],
      background: {
        setting: '海雾终年不散的北方港城，老灯塔停用三十年',
        power_system: ['灯光能驱散雾中的“影”', '守灯人的血脉能听见雾里的声音'],
        factions: ['港务局', '渔民互助会', '雾中来客'],
      },
      imported: { characters: [0], backgrounds: [] },
    },
    {
      id: 2,
      daysAgo: 2,
      title: '长安春雨',
      logline: '落第书生与冷面女捕快，在一场春雨里联手查一桩旧案。',
      main_line: '',
      status: 'done',
      book_id: null,
      genre: 'guyan',
      mode: 'character',
      channel: 2,
      target_words: 1000000,
      characters: [
        { name: '苏晚', role: '女主', archetype: '冰山', frame: '长安县衙唯一的女捕快', core: '为冤死的兄长翻案', arc: '学会信任' },
        { name: '顾长风', role: '男主', archetype: '天才', frame: '三次落第的书生', core: '看透人心却看不透自己' },
      ],
      chapters: [
        beat(1, '春雨', `苏晚在雨夜的破庙里遇见顾长风，${state.fixtures === 'hostile' ? '@[旧案](setting:abc)' : '旧案'}的卷宗就在他手里。`, ['雨夜相遇', '卷宗'], '禁忌之恋'),
        beat(2, '卷宗', '两人在@[长安县衙](setting:42)各怀心事地交换线索。', ['交换线索'], '解谜'),
        beat(3, '夜巡', '一次夜巡，顾长风替苏晚挡下一刀。', ['挡刀'], '治愈'),
        beat(4, '翻案', '旧案真相大白，幕后之人竟是县令。', ['真相', '对峙'], '复仇'),
      ],
      background: { setting: '盛世长安，春雨连绵的三月', tone: '温柔克制，暗流涌动', world_rules: ['宵禁后不得出坊', '女子不得入仕'] },
      imported: null,
    },
    stub({ id: 3, daysAgo: 3, title: '星海拾光', logline: '', status: 'pending', genre: 'xuanhuan', channel: 1 }),
    stub({ id: 4, daysAgo: 4, title: '剑冢', logline: '', status: 'failed', genre: 'xianxia', channel: 1 }),
    {
      id: 5,
      daysAgo: 5,
      title: '县令探案录',
      logline: '现代刑警穿越成大唐落魄县令，凭破案一步步翻盘。',
      main_line: '穿越成大唐落魄县令的现代刑警，凭破案逐步翻盘',
      status: 'done',
      book_id: null,
      genre: 'lishi',
      mode: 'event',
      channel: 1,
      target_words: 300000,
      characters: [
        { name: '陆明', role: '主角', archetype: '逆袭者', frame: '穿越来的刑警', core: '相信证据', arc: '从孤身一人到人心所向' },
      ],
      chapters: [
        beat(1, '醒来', '陆明在县衙醒来，案头堆满积案。', ['穿越'], '成长'),
        beat(2, '第一案', '以现代手段破了一桩盗案。', ['破案'], '解谜'),
        beat(3, '豪强', '破案触动了当地豪强。', ['结仇'], '争霸'),
        beat(4, '翻盘', '借御史巡查之机扳倒豪强。', ['翻盘'], '复仇'),
      ],
      background: [
        { key: '时代', value: '开元年间的边陲小县' },
        { key: '核心矛盾', value: '积案如山，豪强当道' },
        { value: '县衙只有三个衙役。' },
      ],
      imported: null,
    },
    {
      id: 6,
      daysAgo: 6,
      title: '旧城往事',
      logline: '',
      main_line: '拆迁前夜，老街坊们决定把旧城的故事写下来',
      status: 'done',
      book_id: null,
      genre: 'dushi',
      mode: 'event',
      channel: 3,
      target_words: 100000,
      characters: [{ name: '阿婆', role: '讲述者' }],
      chapters: [
        beat(1, '拆迁通知', '通知贴上了墙。', [], '治愈'),
        beat(2, '第一个故事', '阿婆讲起年轻时的戏班。', [], '治愈'),
        beat(3, '老照片', '照片背后写着一个名字。', [], '解谜'),
        beat(4, '最后一夜', '街坊们在巷口摆了长桌。', [], '治愈'),
      ],
      background: [{ key: '地点', value: '南方小城的一条老街' }],
      imported: null,
    },
    {
      id: 7,
      daysAgo: 7,
      title: '',
      logline: '一个还没想好名字的故事。',
      main_line: '',
      status: 'done',
      book_id: null,
      genre: '',
      mode: 'character',
      channel: 3,
      target_words: 0,
      characters: [{ name: '无名' }],
      chapters: [
        beat(1, '开始', '', [], '成长'),
        beat(2, '', '没有标题的一章。', [], '成长'),
        beat(3, '继续', '', [], '成长'),
        beat(4, '结束', '', [], '成长'),
      ],
      background: {},
      imported: null,
    },
    stub({ id: 8, user_id: 2, daysAgo: 1, title: '审核员的大纲', logline: '别人的大纲。', status: 'done', genre: 'dushi', channel: 3 }),
  ]
  const now = state.clock.now()
  return seeds.map(({ daysAgo, user_id, ...o }) => ({
    ...o,
    user_id: user_id ?? 1,
    roots: o.id === 1 ? [{ setting_id: keeper.id, kind: 'character_root' as const }] : [],
    created_at: new Date(now - daysAgo * DAY).toISOString(),
  }))
}
