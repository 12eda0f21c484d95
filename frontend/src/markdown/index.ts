export { markdownToHtml } from './markdownToHtml'
export { htmlToMarkdown, domToMarkdown, escapeMarkdownText, withAlternateMarker, type ListKind } from './htmlToMarkdown'
export { countChars } from './countChars'
export {
  SETTING_TYPES,
  type SettingType,
  type SettingRefPayload,
  escapeHtml,
  settingRefOpenTag,
} from './settingRef'
