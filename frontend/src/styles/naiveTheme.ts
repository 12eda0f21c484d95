import type { GlobalThemeOverrides } from 'naive-ui'

/** The component kit does not read the CSS tokens, so it gets the brand colour here. */
export const themeOverrides: GlobalThemeOverrides = {
  common: {
    primaryColor: '#A23B33',
    primaryColorHover: '#8B2D26',
    primaryColorPressed: '#8B2D26',
    primaryColorSuppl: '#A23B33',
    fontFamily: '-apple-system, "PingFang SC", "Helvetica Neue", Arial, "Noto Sans CJK SC", sans-serif',
  },
}
