import { http } from '@/http'
import { checkedData, hasFields, pathId } from './types'

export interface LegalDocument {
  name: string
  /** HTML; sanitise before inserting it into a page. */
  content: string
}

export const CONVENTION_IDS = { privacy: 3, terms: 4 } as const
export type ConventionKind = keyof typeof CONVENTION_IDS

/** The title shown while a document loads, before its own `name` arrives. */
export const CONVENTION_TITLES: Record<ConventionKind, string> = { privacy: '隐私政策', terms: '用户协议' }

const isLegalDocument = (data: unknown) => hasFields(data, { name: 'string?', content: 'string' })

/** The document, i.e. the `data` of the answer; failures, a malformed answer among them, propagate. */
export async function getConvention(id: number): Promise<LegalDocument> {
  const res = await http.get<unknown>(`/api/mobile/conventions/${pathId(id)}`)
  return checkedData<LegalDocument>(res.data, isLegalDocument)
}
