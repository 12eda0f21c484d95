/** Markdown and editor HTML shared by the converter and editor round-trip tests. */

/** Markdown in the written form: it must read back and be written again byte for byte. */
export const WRITTEN: Array<[string, string]> = [
  ['headings 1-3', '# 第一章\n\n## 第一节\n\n### 小节'],
  ['paragraphs', '第一段。\n\n第二段。'],
  ['bold, italic, strike', '他**很快**就*明白*了，~不是~这样'],
  ['bold and italic nested', '**粗*斜*粗**'],
  ['inline code with backticks inside', '代码 ``a`b`` 与 `` `c ``'],
  ['bullet list, loose', '-   一\n\n-   二'],
  ['bullet list with continuation', '-   一\n\n    续\n\n-   二'],
  ['nested bullet list', '-   一\n\n    -   甲\n\n-   二'],
  ['ordered list with start', '3.  三\n\n4.  四'],
  ['block quote over two paragraphs', '> 引用一\n> \n> 引用二'],
  ['fenced code with language', '```js\nconst a = 1\n\nconst b = 2\n```'],
  ['code with a fence inside', '````\n```\ninner\n```\n````'],
  ['code ending in a blank line', '```\na\n\n```'],
  ['horizontal rule', '前\n\n* * *\n\n后'],
  ['hard line break', '第一行  \n第二行'],
  ['link with title', '[链接](https://example.com/a "标题")'],
  ['link with parentheses', '[x](https://e.com/a\\(1\\)%20b)'],
  ['plain addresses stay text', 'https\\://e.com www\\.e.com a\\@b.com'],
  ['nested list in a loose list', '-   一\n\n    -   甲\n\n    -   乙\n\n-   二'],
  ['image', '![封面](https://example.com/c.png)'],
  ['two images', '![a](https://e.com/a.png)\n\n![b](https://e.com/b.png)'],
  ['pipe table', '| 姓名 | 年龄 |\n| --- | --- |\n| 林风 | 18 |'],
  ['aligned table', '| 左 | 右 | 中 |\n| :-- | --: | :-: |\n| 1 | 2 | 3 |'],
  ['escaped marks', 'a\\*b\\_c\\[d\\] \\`e\\` 1\\\\2'],
  [
    'setting reference with book',
    '林风看向<setting-ref data-id="12" data-type="place" data-name="青云山" data-book-id="3">青云山</setting-ref>。',
  ],
  ['setting reference without book', '<setting-ref data-id="5" data-type="character" data-name="林风">林风</setting-ref>说'],
  // The faults of the earlier converter pair, each pinned here.
  ['CJK: bold ending in a full stop', '**加粗。**文字'],
  ['CJK: bold around quotes', '他说**“你好”**然后'],
  ['CJK: italic ending in a comma', '*斜体，*后文'],
  ['CJK: strike ending in a full stop', '~删除。~后文'],
  ['typed markup stays text', '\\<b>x\\</b> \\<setting-ref data-id="1"> \\&amp;'],
  ['typed tilde stays text', '一\\~二\\~三'],
  ['line-start marks stay text', '1\\. 第一\n\n\\# 井号\n\n\\- 横线\n\n\\> 大于\n\n\\* \\* \\*\n\n2024\\.\n\n\\+\n\n1\\) 括号'],
  ['pipe and break inside a table cell', '| a\\|b | c |\n| --- | --- |\n| 一<br>二 | `x\\|y` |'],
  ['task list', '-   [ ] 未完成\n\n-   [x] 已完成'],
  ['task item with a nested list and an empty task item', '-   [ ] 甲\n\n    -   子\n\n-   [x]\n\n-   [ ] 乙'],
  ['bullet items before and after task items', '-   一\n\n-   [x] 甲\n\n-   二'],
  ['two bullet lists that meet', '-   一\n\n*   二'],
  ['three bullet lists that meet', '-   一\n\n*   二\n\n-   三'],
  ['two task lists that meet', '-   [ ] 甲\n\n*   [x] 乙'],
  ['two ordered lists that meet', '1.  一\n\n2.  二\n\n1)  三'],
  ['two nested lists that meet in one item', '-   一\n\n    -   甲\n\n    *   乙'],
  ['heading ending in hashes', '### 第三章 \\###'],
  ['heading of hashes only', '## \\#######'],
  ['heading with a hard break', '## 上<br>下'],
  ['"!" before a link', '好\\![链接](https://e.com/) 与 好\\![**粗**](https://e.com/)'],
  ['empty list items', '5.\n\n6.  六\n\n1)\n\n-   甲\n\n-\n\n*\n\n-   [ ] 乙\n\n-\n\n-   [x] 丙'],
  ['empty items holding nested lists', '-   -   甲\n\n-   -'],
  ['empty item in a quote', '> -'],
  ['items opening with a heading', '-   ### 标题\n\n    正文\n\n-   二'],
]

/** The editor's HTML (and what pages hand over) and the Markdown written for it. */
export const FROM_HTML: Array<[string, string, string]> = [
  ['full-width indent is removed', '<p>\u3000\u3000他来了。</p>', '他来了。'],
  ['empty paragraphs collapse to one blank line', '<p>一</p><p></p><p></p><p></p><p>二</p>', '一\n\n二'],
  ['runs of white space count as one', '<p>a \n\t b</p>', 'a b'],
  ['empty emphasis writes nothing', '<p>a<strong> </strong>b<em></em></p>', 'a b'],
  ['image without address writes nothing', '<p>x</p><img alt="a"><p>y</p>', 'x\n\ny'],
  ['editor table with column widths', '<table><colgroup><col style="width:80px"><col></colgroup><tbody><tr><th><p>甲</p></th><th><p>乙</p></th></tr><tr><td><p>1</p></td><td><p>2</p></td></tr></tbody></table>', '| 甲 | 乙 |\n| --- | --- |\n| 1 | 2 |'],
  ['table without header row stays HTML', '<table><tbody><tr><td>a</td></tr></tbody></table>', '<table><tbody><tr><td>a</td></tr></tbody></table>'],
  ['task item', '<ul><li><input type="checkbox" checked>完成</li></ul>', '-   [x] 完成'],
  ['setting ref without type and book', '<p><setting-ref data-id="7" data-name="剑">剑</setting-ref></p>', '<setting-ref data-id="7" data-type="character" data-name="剑">剑</setting-ref>'],
  ['address with a space gets angle brackets', '<p><a href="https://e.com/a b">x</a></p>', '[x](<https://e.com/a b>)'],
  ['bold that would not read back as ** keeps its tag', '<p><strong>“Hi.”</strong>there</p>', '<strong>“Hi.”</strong>there'],
  ['heading ending in hashes', '<h3>第三章 ###</h3>', '### 第三章 \\###'],
  ['heading with a hard break', '<h2>上<br>下</h2>', '## 上<br>下'],
  ['"!" before a link', '<p>好!<a href="https://e.com/">链接</a></p>', '好\\![链接](https://e.com/)'],
  ['"!" in a span before a link', '<p><span>好!</span><a href="https://e.com/">链接</a></p>', '好\\![链接](https://e.com/)'],
  ['link in bold after a Latin letter keeps its tag', '<p>a<strong><a href="https://e.com/">x</a></strong></p>', 'a<strong>[x](https://e.com/)</strong>'],
  ['empty first item keeps the numbers', '<ol start="5"><li><p></p></li><li><p>六</p></li></ol>', '5.\n\n6.  六'],
  ['empty items keep their places', '<ul><li><p>一</p></li><li><p></p></li><li><p>三</p></li></ul><ul><li><p></p></li></ul>', '-   一\n\n-\n\n-   三\n\n*'],
  ['empty item before a nested list', '<ul><li><p></p><ul><li><p>甲</p></li></ul></li></ul>', '-   -   甲'],
  ['empty item before a heading', '<ul><li><p></p><h3>标题</h3></li></ul>', '-   ### 标题'],
  ['heading holding nothing visible writes nothing', '<h2><strong><br></strong></h2><p>正文</p>', '正文'],
  ['link around nothing visible writes nothing', '<p>前<a href="https://e.com/"></a>后</p>', '前后'],
]

/** Markdown from elsewhere (typed by hand, imported) and what the first save writes. */
export const FIRST_SAVE: Array<[string, string, string]> = [
  ['tight list inside a tight list', '-   一\n    -   甲\n    -   乙\n-   二', '-   一\n\n    -   甲\n\n    -   乙\n\n-   二'],
  ['tight ordered list', '1. 一\n2. 二', '1.  一\n\n2.  二'],
]

/** Lists as the editor holds them after opening the Markdown (block types), saved unchanged. */
export const EDITOR_LISTS: Array<[string, string, string[]]> = [
  ['task list', '-   [ ] 未完成\n\n-   [x] 已完成', ['taskList']],
  ['task item with a nested list', '-   [x] 甲\n\n    -   子\n\n-   [ ] 乙', ['taskList']],
  ['empty task item', '-   [ ] 甲\n\n-   [x]', ['taskList']],
  ['bullet items around task items', '-   一\n\n-   [x] 甲\n\n-   二', ['bulletList', 'taskList', 'bulletList']],
  ['two bullet lists that meet', '-   一\n\n*   二\n\n-   三', ['bulletList', 'bulletList', 'bulletList']],
  ['two task lists that meet', '-   [ ] 甲\n\n*   [x] 乙', ['taskList', 'taskList']],
  ['two ordered lists that meet', '1.  一\n\n1)  二', ['orderedList', 'orderedList']],
  ['lists that meet after a paragraph', '前文\n\n-   一\n\n*   二', ['paragraph', 'bulletList', 'bulletList']],
  ['lists that meet with an empty item', '-   一\n\n*\n\n*   二', ['bulletList', 'bulletList']],
]

/** Every fixture's Markdown, named: each must be a fixed point of load and save. */
export const ALL_MARKDOWN: Array<[string, string]> = [
  ...WRITTEN,
  ...FROM_HTML.map(([name, , md]): [string, string] => [`from HTML: ${name}`, md]),
  ...FIRST_SAVE.map(([name, md]): [string, string] => [`first save: ${name}`, md]),
  ...EDITOR_LISTS.map(([name, md]): [string, string] => [`editor lists: ${name}`, md]),
]
