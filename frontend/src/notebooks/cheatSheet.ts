import { PUBLIC_SITE_BASE } from '@/config'

export const CHEAT_SHEET_TITLE = 'Markdown 速查表 · 30 秒上手'

const FENCE = '```'

/**
 * The starter note: a short Markdown course that is itself written in Markdown, in the form the
 * converters write it back, so opening and saving it changes nothing.
 */
export const CHEAT_SHEET_MARKDOWN = [
  '# Markdown 速查表',
  '> Markdown 是一种纯文本写作语言，用很简单的标记表达「加粗 / 列表 / 标题 / 引用」。它是大多数写作工具、AI 提示词、博客系统的通用底层。',
  '学会这一页，从此你的笔记和发给 AI 的 prompt 都会更清晰。',
  '## 一、标题',
  `${FENCE}\n# 一级标题\n## 二级标题\n### 三级标题\n${FENCE}`,
  '井号越多，标题越小：数字越多，级别越深。一篇笔记通常只有一个一级标题。',
  '## 二、强调',
  '-   **加粗**：`**加粗**`\n\n-   *斜体*：`*斜体*`\n\n-   ~删除~：`~~删除~~`',
  '## 三、列表',
  `${FENCE}\n- 无序列表项 1\n- 无序列表项 2\n  - 嵌套二级（前面 2 个空格）\n\n1. 有序列表第一项\n2. 有序列表第二项\n${FENCE}`,
  '## 四、引用',
  '> 引用别人的话用大于号\n> \n> 多段引用就每行一个 >',
  '## 五、链接和代码',
  `行内链接：[Quillora官网](${PUBLIC_SITE_BASE})  \n行内代码：\`const name = "Quillora"\``,
  '代码块用三个反引号包起来：',
  `${FENCE}js\nfunction greet(name) {\n  return "你好，" + name\n}\n${FENCE}`,
  '## 六、给 AI 写 prompt 时怎么用',
  '写指令时分清「上下文 / 要求 / 输出格式」三块，AI 会更稳：',
  `${FENCE}\n## 任务\n帮我把下面这段对话整理成会议纪要。\n\n## 输入\n[粘贴对话原文]\n\n## 要求\n- 标题不超过 20 字\n- 重点用列表\n- 用 JSON 输出，包含 title 和 summary 两个字段\n${FENCE}`,
  '—',
  '✨ **小技巧**：编辑器顶部的工具栏对应的就是这些标记。看不懂某条规则时，敲一下按钮看插入了什么字符 — 立刻就懂了。',
  '把这篇笔记当成你的练习场。改一改、删一删，自己试出来的最记得住。',
].join('\n\n')
