import type { Component } from 'vue'
import {
  AppsOutline,
  BeakerOutline,
  ChatbubblesOutline,
  FlameOutline,
  GlassesOutline,
  ImageOutline,
  PersonAddOutline,
  ShieldOutline,
  SparklesOutline,
} from '@vicons/ionicons5'

const SCENE_ICONS: Record<string, Component> = {
  'flame-outline': FlameOutline,
  'beaker-outline': BeakerOutline,
  'shield-outline': ShieldOutline,
  'apps-outline': AppsOutline,
  'person-add-outline': PersonAddOutline,
  'glasses-outline': GlassesOutline,
  'chatbubbles-outline': ChatbubblesOutline,
  'image-outline': ImageOutline,
}

/** A scene's picture; names the app does not know show the AI sparkles. */
export function sceneIcon(name: unknown): Component {
  return (typeof name === 'string' && Object.hasOwn(SCENE_ICONS, name) ? SCENE_ICONS[name] : SparklesOutline)!
}
