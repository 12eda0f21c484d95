/** The wizard's catalogue: character types, story archetypes and genres. */
export interface RecipeRecord {
  id: string
  name: string
  tagline: string
  lens?: ('male' | 'female' | 'both')[]
  behaviors?: string[]
  purpose?: string
}

// Every form of `lens` the service sends appears at least once: missing, [], ["both"], ["male"], ["female"].
export const CHARACTER_TYPES: RecipeRecord[] = [
  { id: 'tsundere', name: '傲娇', tagline: '嘴上嫌弃，心里在意', lens: ['female'], behaviors: ['口是心非', '关键时刻挺身而出', '被戳穿后脸红', '偷偷准备礼物'] },
  { id: 'iceberg', name: '冰山', tagline: '拒人千里，只对一人融化', lens: ['both'], behaviors: ['寡言少语', '行动代替解释', '在暗处守护'] },
  { id: 'genius', name: '天才', tagline: '看透一切，唯独看不透人心', lens: [], behaviors: ['一眼识破机关', '对常人的烦恼不解', '执着于难题', '不屑解释'] },
  { id: 'underdog', name: '逆袭者', tagline: '起点最低，野心最大', lens: ['male'], behaviors: ['隐忍蓄力', '抓住每个机会', '以弱胜强'] },
  { id: 'schemer', name: '腹黑', tagline: '笑里藏刀，步步为营', behaviors: ['微笑着设局', '借力打力', '永远留一手'] },
  { id: 'loyal', name: '忠犬', tagline: '认定了就追随到底', lens: ['female'], behaviors: ['第一时间出现', '替人挡刀', '记得每个小习惯'] },
  { id: 'rival', name: '宿敌', tagline: '最懂你的人，站在对面', lens: ['male', 'female'], behaviors: ['处处针锋相对', '关键时刻惺惺相惜', '以击败你为目标'] },
  { id: 'mentor', name: '隐世高人', tagline: '不问世事，却总在关键处点拨', lens: ['male'], behaviors: ['出言玄妙', '考验先于传授', '藏着一段旧事'] },
  { id: 'sunshine', name: '小太阳', tagline: '把光带给身边每一个人', lens: ['both'], behaviors: ['永远乐观', '记得所有人的生日', '悲伤时也先笑'] },
]

export const ARCHETYPES: RecipeRecord[] = [
  { id: 'revenge', name: '复仇', tagline: '失去一切的人回来讨债', lens: ['male'], purpose: '用一笔旧账推动主角步步向前，每一次清算都是一个高潮' },
  { id: 'growth', name: '成长', tagline: '从无名之辈到独当一面', lens: [], purpose: '把能力与心性的提升拆成台阶，让读者陪着主角升级' },
  { id: 'forbidden_love', name: '禁忌之恋', tagline: '不该相爱的两个人', lens: ['female'], purpose: '以身份对立制造情感张力，感情线与主线互相牵制' },
  { id: 'mystery', name: '解谜', tagline: '一个谜团牵出另一个', lens: ['both'], purpose: '以悬念驱动章节，每章揭开一层真相又埋下新疑问' },
  { id: 'rebirth', name: '重生改命', tagline: '带着记忆回到起点', purpose: '用先知优势制造爽点，同时让蝴蝶效应带来新危机' },
  { id: 'contest', name: '争霸', tagline: '群雄并起，只有一个赢家', lens: ['male'], purpose: '以势力对抗搭建大格局，让主角在博弈中扩张版图' },
  { id: 'healing', name: '治愈', tagline: '破碎的人彼此修补', lens: ['female'], purpose: '以温情和陪伴缓慢推进，用细节打动读者' },
]

export const GENRES = [
  { id: 'xuanhuan', label: '玄幻' },
  { id: 'xianxia', label: '仙侠' },
  { id: 'dushi', label: '都市' },
  { id: 'lishi', label: '历史' },
  { id: 'xuanyi', label: '悬疑' },
  { id: 'guyan', label: '古言' },
  { id: 'xianyan', label: '现言' },
]

export const genreLabel = (id: string | null | undefined) => GENRES.find((g) => g.id === id)?.label ?? ''
