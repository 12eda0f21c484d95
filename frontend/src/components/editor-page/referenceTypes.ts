import type { Component } from 'vue'
import { CubeOutline, GlobeOutline, LocationOutline, PersonOutline, ShieldOutline, SparklesOutline, TimeOutline } from '@vicons/ionicons5'

interface TypeLook {
  letter: string
  color: string
  icon: Component
  iconColor: string
}

const LOOKS: Record<string, TypeLook> = {
  character: { letter: '人', color: '#A23B33', icon: PersonOutline, iconColor: '#A23B33' },
  place: { letter: '地', color: '#446EFA', icon: LocationOutline, iconColor: '#3554C9' },
  faction: { letter: '势', color: '#9B5DE5', icon: ShieldOutline, iconColor: '#6B3FB5' },
  item: { letter: '物', color: '#D99C24', icon: CubeOutline, iconColor: '#8A6310' },
  system: { letter: '体', color: '#26A69A', icon: SparklesOutline, iconColor: '#1F7A73' },
  world: { letter: '界', color: '#4CAF50', icon: GlobeOutline, iconColor: '#2E7D32' },
  timeline: { letter: '时', color: '#607D8B', icon: TimeOutline, iconColor: '#455A64' },
}

const UNKNOWN: TypeLook = { letter: '?', color: '#9E9E9E', icon: PersonOutline, iconColor: '#A23B33' }

/** The panel's letter square and the card's icon of a setting type. */
export function typeMark(type: string): TypeLook {
  return LOOKS[type] ?? UNKNOWN
}
