import { describe, expect, it } from 'vitest'
import { contextFromRoute, conversationMatches } from '@/companion/context'
import { renderChatMarkdown } from '@/companion/renderReply'

describe('the companion context of a route', () => {
  it.each([
    ['worldbuild', { bookId: '3' }, { type: 'world_build', id: 3, title: '世界观助手', attachment: { type: 'book', id: 3 } }],
    ['notebook', { bookId: '3' }, { type: 'notebook', id: 3, title: '本作品笔记', attachment: { type: 'book', id: 3 } }],
    ['customNotebook', { id: '601' }, { type: 'notebook', id: 601, title: '本笔记本助手', attachment: { type: 'custom_notebook', id: 601 } }],
    ['worldbuild', {}, { type: 'general', id: null, title: 'Tuli', attachment: null }],
    ['home', { bookId: '3' }, { type: 'general', id: null, title: 'Tuli', attachment: null }],
  ])('%s %o', (name, params, expected) => {
    expect(contextFromRoute(name, params)).toEqual(expected)
  })

  it.each([
    [{ context_type: 'world_build', context_id: '3' }, true],
    [{ context_type: 'world_build', context_id: 4 }, false],
    [{ context_type: 'notebook', context_id: 3 }, false],
    [null, false],
  ])('a conversation %o matches the world-building context of book 3: %s', (conversation, expected) => {
    expect(conversationMatches(conversation, contextFromRoute('worldbuild', { bookId: 3 }))).toBe(expected)
  })

  it('an empty context type is the general context', () => {
    expect(conversationMatches({ context_type: '', context_id: null }, contextFromRoute('home', {}))).toBe(true)
  })
})

describe('chat Markdown', () => {
  it('keeps line breaks and lists, and disarms active HTML', () => {
    const html = renderChatMarkdown('**粗**\n下一行\n\n- 项\n\n<script>x()</script><img src=x onerror="y()"><iframe src="a"></iframe>\n\n[链](javascript:z())')
    expect(html).toContain('<strong>粗</strong><br>')
    expect(html).toContain('<li>项</li>')
    for (const bad of ['<script', 'onerror', '<iframe', 'href="javascript:']) expect(html).not.toContain(bad)
    expect(html).toContain('链')
  })

  it('shows the text as text when rendering throws', () => {
    const html = renderChatMarkdown('<b>a</b>\nb', () => {
      throw new Error('boom')
    })
    expect(html).toBe('&lt;b&gt;a&lt;/b&gt;<br>b')
  })
})
