import type { State } from '../state.js'
import { countChars, type BookRecord, type ChapterRecord, type Library, type VolumeRecord } from './library.js'

const HOUR = 3_600_000

const para = (...lines: string[]) => lines.join('\n\n')

interface SeedChapter {
  id: number
  name: string
  content: string
  target?: number
}

interface SeedVolume {
  id: number
  name: string
  chapters: SeedChapter[]
}

interface SeedBook {
  book: Omit<BookRecord, 'user_id' | 'created_at' | 'updated_at' | 'volume_order' | 'revenue_config' | 'ai_covers_generated' | 'scan_requested_at' | 'station'>
  hoursAgo: number
  /** Chapters outside every volume. */
  loose: SeedChapter[]
  volumes: SeedVolume[]
}

const BOOKS: SeedBook[] = [
  {
    hoursAgo: 2,
    book: {
      id: 1,
      name: '雾港灯塔',
      one_liner: '灯塔每熄一次，港口就少一个人。',
      intro: '海雾终年不散的雾港，老灯塔在三十年前停用。新来的守灯人沈棠在塔顶发现一叠没有寄出的信，信里写着的人，正一个接一个地从港口消失。',
      type: 3,
      category_id: 16,
      keywords: ['悬疑', '海港', '书信'],
      target_words: 300_000,
      serial_status: 0,
      cover_image: '',
    },
    loose: [
      {
        id: 190,
        name: '番外：守灯人的日记',
        content: para(
          '三月四日，雾。塔下的礁石又多了一道新的刻痕，像是有人拿刀一笔一笔地数着日子。',
          '我问过码头的老周，他说那是潮水冲出来的。可潮水不会写字。',
        ),
      },
    ],
    volumes: [
      {
        id: 11,
        name: '第一卷 潮声',
        chapters: [
          {
            id: 101,
            name: '第一章 起雾的早晨',
            target: 3000,
            content: para(
              '沈棠到雾港的那天，雾大得连码头的缆绳都看不清。',
              '船老大把她的箱子扔在栈桥上，咕哝了一句“灯塔那边别久待”，便掉头走了。发动机的声音很快被雾吞掉，只剩下水拍木桩的闷响。',
              '她拖着箱子往岸上走。街道两旁的店铺都关着门，门板上贴着褪了色的红纸，写的不是福字，而是一个个名字。',
              '“新来的？”一个披着蓑衣的老人从雾里钻出来，眯着眼打量她，“守灯的？”',
              '沈棠点点头。老人沉默了很久，才伸手指了指海的方向：“塔在那边。记住，天黑以前点灯，天亮以前别下楼。”',
            ),
          },
          {
            id: 102,
            name: '第二章 塔顶的信',
            content: para(
              '灯塔一共一百二十七级台阶。沈棠数到第九十九级的时候，闻到了一股旧纸的味道。',
              '塔顶的灯室里落满了灰，唯独那张小木桌擦得干干净净。桌上压着一叠信，信封上的邮票停在三十年前。',
              '收信人一栏写着同一个地址：雾港，灯塔。寄信人却各不相同。',
              '她拆开最上面那一封。纸上只有一行字：“如果你读到这封信，说明下一个就是你。”',
            ),
          },
          {
            id: 103,
            name: '第三章 码头失踪案',
            content: para(
              '第二天一早，码头上围满了人。',
              '卖鱼的阿梅不见了。她的摊子还在，秤砣压着一张写了一半的账单，墨迹没干。',
              '沈棠挤进人群，看见账单背面画着一座小小的灯塔，塔顶的灯是熄着的。',
            ),
          },
        ],
      },
      {
        id: 12,
        name: '第二卷 旧信',
        chapters: [
          {
            id: 111,
            name: '第四章 第二封信',
            content: para(
              '第二封信的寄信人叫陈远山，落款处按着一个模糊的指印。',
              '“我在港口等了三天，船没有来。灯也没有亮。”',
              '沈棠把信对着窗口的光看，纸的背面隐约透出另一行更淡的字，像是有人用针尖划上去的。',
            ),
          },
          {
            id: 112,
            name: '第五章 老周的秘密',
            content: para(
              '老周的屋子在码头最东头，门口晾着一排咸鱼。',
              '“你去过塔顶了。”他没有回头，手里的刀在鱼腹上划开一道整齐的口子，“那些信，你不该拆。”',
            ),
          },
        ],
      },
    ],
  },
  {
    hoursAgo: 26,
    book: {
      id: 2,
      name: '青石巷的春天',
      one_liner: '她回到小城，开了一家只在雨天营业的书店。',
      intro: '辞职回乡的许知夏在青石巷盘下一间旧书店。雨天开门，晴天关门。来买书的人不多，来避雨的人不少，每一个都带着一段没有讲完的故事。',
      type: 2,
      category_id: 13,
      keywords: ['治愈', '小城', '书店'],
      target_words: 150_000,
      serial_status: 0,
      cover_image: '',
    },
    loose: [],
    volumes: [
      {
        id: 21,
        name: '第一卷 雨季',
        chapters: [
          {
            id: 201,
            name: '第一章 雨天营业',
            content: para(
              '青石巷的雨总是来得没有预兆。',
              '许知夏把“营业中”的木牌挂到门外，又把门口那盆栀子往屋檐下挪了挪。玻璃门上的雨水一道一道往下淌，把巷子对面的灯笼洇成一团暖红。',
              '第一位客人是个穿校服的男孩，书包顶在头上，进门时带进一阵潮湿的风。',
              '“姐姐，这里……可以躲雨吗？”',
              '“可以。”她递过去一条干毛巾，“也可以看书。”',
            ),
          },
          {
            id: 202,
            name: '第二章 借书的人',
            content: para(
              '书店里有一本书从不卖，只借。那是外婆留下的《小城故事集》，扉页上密密麻麻写满了借阅人的名字。',
              '最后一个名字停在十二年前。',
            ),
          },
        ],
      },
    ],
  },
  {
    hoursAgo: 24 * 5,
    book: {
      id: 3,
      name: '剑起云州',
      one_liner: '一个不会用剑的少年，背着一把会说话的剑。',
      intro: '云州十三宗，以剑为尊。山村少年顾青在后山捡到一把锈剑，剑里住着一位脾气很坏的前辈。',
      type: 1,
      category_id: 3,
      keywords: ['仙侠', '成长'],
      target_words: 1_000_000,
      serial_status: 2,
      cover_image: '',
    },
    loose: [
      {
        id: 301,
        name: '第一章 锈剑',
        content: para(
          '顾青第一次听见那把剑说话，是在一个打雷的夜里。',
          '“小子，”剑说，“你握剑的姿势，丑得我想再锈一百年。”',
        ),
      },
    ],
    volumes: [],
  },
]

export function seedLibrary(state: State): Library {
  const now = state.clock.now()
  const lib: Library = { books: [], volumes: [], chapters: [], covers: new Map() }
  for (const seed of BOOKS) {
    const at = (extraMs: number) => new Date(now - seed.hoursAgo * HOUR - extraMs).toISOString()
    lib.books.push({
      ...seed.book,
      keywords: [...seed.book.keywords],
      user_id: 1,
      station: 'desktop',
      created_at: at(30 * 24 * HOUR),
      updated_at: at(0),
      volume_order: [0, ...seed.volumes.map((v) => v.id)],
      revenue_config: null,
      ai_covers_generated: 0,
      scan_requested_at: null,
    })
    const place = (volumeId: number, chapters: SeedChapter[]) =>
      chapters.forEach((c, order) => {
        // Stamps keep milliseconds, as the service's do.
        const stamp = at((chapters.length - order) * 37 * 60_000 + 123 + order * 7)
        const chapter: ChapterRecord = {
          id: c.id,
          book_id: seed.book.id,
          volume_id: volumeId,
          name: c.name,
          content: c.content,
          words_count: countChars(c.content),
          target_words: c.target ?? 0,
          order,
          created_at: stamp,
          updated_at: stamp,
        }
        lib.chapters.push(chapter)
      })
    place(0, seed.loose)
    for (const v of seed.volumes) {
      const volume: VolumeRecord = { id: v.id, book_id: seed.book.id, name: v.name }
      lib.volumes.push(volume)
      place(v.id, v.chapters)
    }
  }
  return lib
}
