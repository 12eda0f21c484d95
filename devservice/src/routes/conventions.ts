import { fail, intParam, ok, type Router } from '../router.js'

interface LegalDoc {
  name: string
  content: string
}

export const CONVENTION_IDS = { privacy: 3, terms: 4, hostile: 99 } as const

const PRIVACY = `<h1>Quillora 隐私政策</h1>
<p>更新日期：2026 年 3 月 1 日</p>
<p>我们深知个人信息对你的重要性。本政策说明我们收集哪些信息、为什么收集、如何使用与保护。</p>
<h2>一、我们收集的信息</h2>
<ul><li>账号信息：手机号、昵称、头像；</li><li>创作内容：你保存在服务上的作品、章节、笔记与设定；</li><li>设备信息：用于扫码登录的设备名称与登录时间。</li></ul>
<h2>二、我们如何使用</h2>
<p>仅用于提供写作、同步、统计与安全保护。<strong>你的作品内容不会被用于训练任何模型</strong>，除非你明确同意。</p>
<h2>三、你的权利</h2>
<p>你可以随时导出或删除你的内容，也可以注销账号。如有疑问，请通过 <a href="https://quillora.example/help">帮助中心</a> 联系我们。</p>`

const TERMS = `<h1>Quillora 用户协议</h1>
<p>欢迎使用 Quillora。请在注册或登录前仔细阅读本协议。</p>
<h2>一、账号</h2>
<p>你应使用本人手机号注册，并妥善保管登录凭证。因你保管不善造成的损失，由你自行承担。</p>
<h2>二、内容与版权</h2>
<ol><li>你在 Quillora 创作的作品，著作权归你所有；</li><li>你授权我们为提供服务所必需的存储与传输；</li><li>不得发布违反法律法规的内容。</li></ol>
<h2>三、AI 功能</h2>
<table><thead><tr><th>功能</th><th>说明</th></tr></thead><tbody><tr><td>续写</td><td>结果仅供参考，采纳与否由你决定</td></tr><tr><td>润色</td><td>不会直接改动已保存的正文</td></tr></tbody></table>
<h3>四、其他</h3>
<p><em>本协议的解释权与修订以法律允许的范围为限。</em></p>`

/** Every kind of active content the page must never run; used by the sanitiser's browser test. */
const HOSTILE = `<h2 id="top" name="x" style="color:red" onmouseover="window.__legalPwned='heading'">恶意文档测试</h2>
<p onclick="window.__legalPwned='onclick'">点击这一段不会有任何反应。</p>
<script>window.__legalPwned = 'script'</script>
<img src="x" onerror="window.__legalPwned='onerror'">
<svg><script>window.__legalPwned='svg-script'</script><a xlink:href="javascript:window.__legalPwned='svg-link'">svg</a></svg>
<iframe src="javascript:parent.__legalPwned='iframe'"></iframe>
<iframe srcdoc="<script>parent.__legalPwned='srcdoc'</script>"></iframe>
<form action="https://evil.example/steal"><input name="password"><button>提交</button></form>
<a href="javascript:window.__legalPwned='link'" id="evil-link">危险链接</a>
<a href="https://evil.example/" target="_blank">外部链接</a>
<object data="data:text/html,<script>parent.__legalPwned='object'</script>"></object>
<style>body{display:none}</style>
<math><mtext><table><mglyph><style><img src=x onerror="window.__legalPwned='mxss'"></style></mglyph></table></mtext></math>
<p>正文最后一段，应当保留。</p>`

const docsArea = {
  name: 'conventions',
  seed: (): Map<number, LegalDoc> =>
    new Map([
      [CONVENTION_IDS.privacy, { name: '隐私政策', content: PRIVACY }],
      [CONVENTION_IDS.terms, { name: '用户协议', content: TERMS }],
      [CONVENTION_IDS.hostile, { name: '恶意文档', content: HOSTILE }],
    ]),
}

export function registerConventions(api: Router, control: Router): void {
  // The sign-in page shows these before anyone has a token.
  api.get(
    '/api/mobile/conventions/:id',
    ({ state, params }) => {
      const doc = state.area(docsArea).get(intParam(params.id) ?? -1)
      if (!doc) return fail(404, '文档不存在')
      return ok({ name: doc.name, content: doc.content })
    },
    { public: true },
  )

  /** Replaces a document: `{ name, content }`, or `{ copyOf: 99 }` to serve the hostile document under another id. */
  control.post('/__control/conventions/:id', ({ state, params, body }) => {
    const id = intParam(params.id)
    if (id === null) return { status: 400, body: { error: 'id must be an integer' } }
    const docs = state.area(docsArea)
    const source = body?.copyOf !== undefined ? docs.get(Number(body.copyOf)) : undefined
    if (body?.copyOf !== undefined && !source) return { status: 404, body: { error: 'no such document' } }
    const doc = source ?? { name: String(body?.name ?? ''), content: String(body?.content ?? '') }
    docs.set(id, { ...doc })
    return { status: 200, body: { ok: true } }
  })
}
