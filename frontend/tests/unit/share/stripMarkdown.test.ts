import { describe, expect, it } from 'vitest'
import { stripMarkdown } from '@/share/useShareCard'
import { htmlToMarkdown } from '@/markdown'

describe('stripMarkdown', () => {
  it.each([
    ['empty', '', ''],
    ['heading levels', '# 第一章\n## 风起\n###\t夜', '第一章\n风起\n夜'],
    ['"#" without a space stays', '#话题', '#话题'],
    ['bold and italic', '他**终于**来了，*轻轻地*敲门', '他终于来了，轻轻地敲门'],
    ['underscore emphasis', '__重__与_轻_', '重与轻'],
    ['emphasis never spans lines', '*一\n二*', '*一\n二*'],
    ['bullets', '-   甲\n* 乙\n+ 丙', '· 甲\n· 乙\n· 丙'],
    ['nested bullet keeps its indent', '-   甲\n    -   乙', '· 甲\n    · 乙'],
    ['numbered items', '1.  第一\n12. 第十二', '第一\n第十二'],
    ['fenced code is dropped', '前\n\n```js\nconst a = 1\n```\n\n后', '前\n\n\n\n后'],
    ['a longer fence survives inner backticks', '前\n````\na ``` b\n````\n后', '前\n\n后'],
    ['inline code keeps its content', '用 `npm i` 安装', '用 npm i 安装'],
    ['block quote', '> 引文\n> > 再引', '引文\n再引'],
    ['links and images', '见[官网](https://a.example/x)与![图](/p.png "t")', '见官网与图'],
    ['horizontal rule', '上\n\n* * *\n\n下', '上\n\n\n\n下'],
    ['setting reference', '<setting-ref data-id="3" data-type="character" data-name="沈青">沈青</setting-ref>拔剑', '沈青拔剑'],
    ['tags the writer falls back to', 'x<strong>\\*\\*</strong>y与<em>\\_</em>，<del>\\~</del>、<s>旧</s>', 'x**y与_，~、旧'],
    ['line breaks', '一<br>二<br/>三<br />四', '一\n二\n三\n四'],
    ['strike-through', '前~删~后 ~~全删~~', '前删后 全删'],
    ['pipe table rows', '| 名 | 说明 |\n| :-- | --: |\n| 甲<br>乙 | a\\|b `c\\|d` |\n\n后文', '名\u3000说明\n甲 乙\u3000a|b c|d\n\n后文'],
    ['pipes without a rule row stay', '| 不是表格 |', '| 不是表格 |'],
  ])('%s', (_name, input, expected) => {
    expect(stripMarkdown(input)).toBe(expected)
  })

  it('gives the empty string for missing text', () => {
    expect(stripMarkdown(undefined)).toBe('')
    expect(stripMarkdown(null)).toBe('')
  })

  it.each([
    ['escaped marks are literal', '2 \\* 3 \\* 4 与 a\\_b\\_c', '2 * 3 * 4 与 a_b_c'],
    ['escaped brackets and backslash', '\\[注\\] C:\\\\dir', '[注] C:\\dir'],
    ['escaped line starts are not marks', '\\# 不是标题\n1\\. 不是编号\n\\- 不是列表\n\\> 不是引用', '# 不是标题\n1. 不是编号\n- 不是列表\n> 不是引用'],
    ['backslashes inside code stay', '`a\\*b`', 'a\\*b'],
    ['a typed tag stays', '\\<s>不是删除线\\</s> 与 a\\~b\\~c', '<s>不是删除线</s> 与 a~b~c'],
    ['escaped backtick does not open code', '\\`a\\` *b*', '`a` b'],
    ['entities in a reference name', '<setting-ref data-id="1" data-type="item" data-name="&quot;玉&lt;佩&gt;&quot; &amp; 剑">&quot;玉&lt;佩&gt;&quot; &amp; 剑</setting-ref>', '"玉<佩>" & 剑'],
    ['marks in a reference name are not emphasis', '<setting-ref data-id="2" data-type="place" data-name="*星_河_*">\\*星\\_河\\_\\*</setting-ref>', '*星_河_*'],
    ['a double-escaped ampersand decodes once', '<setting-ref data-id="4" data-type="item" data-name="&amp;amp;">&amp;amp;</setting-ref>', '&amp;'],
  ])('%s', (_name, input, expected) => {
    expect(stripMarkdown(input)).toBe(expected)
  })

  it('reads back what the author typed after the editor wrote it as Markdown', () => {
    const html =
      '<h2>第3章 *未完*</h2><p>价格 5*6 = 30，路径 a_b_c，[旁注]</p>' +
      '<p>见<setting-ref data-id="9" data-type="character" data-name="林&lt;墨&gt;">林&lt;墨&gt;</setting-ref>。</p>' +
      '<ul><li><p>一项</p></li></ul><ol><li><p>二项</p></li></ol>' +
      '<p>他<del>旧话</del>说 x<strong>**</strong>y，~波浪~ &lt;b&gt;</p>' +
      '<table><tr><th>人物</th><th>说明</th></tr><tr><td>沈青<br>剑客</td><td>a|b</td></tr></table>'
    const markdown = htmlToMarkdown(html)
    expect(stripMarkdown(markdown)).toBe(
      '第3章 *未完*\n\n价格 5*6 = 30，路径 a_b_c，[旁注]\n\n见林<墨>。\n\n· 一项\n\n二项\n\n他旧话说 x**y，~波浪~ <b>\n\n人物\u3000说明\n沈青 剑客\u3000a|b',
    )
  })
})
