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

// The kit's dark theme writes black on primary surfaces, made for its own light green; on the brand
// red that text stays white.
const ON_BRAND = '#fff'

export const darkThemeOverrides: GlobalThemeOverrides = {
  ...themeOverrides,
  Button: {
    textColorPrimary: ON_BRAND,
    textColorHoverPrimary: ON_BRAND,
    textColorPressedPrimary: ON_BRAND,
    textColorFocusPrimary: ON_BRAND,
    textColorDisabledPrimary: ON_BRAND,
  },
  Checkbox: { checkMarkColor: ON_BRAND },
}
