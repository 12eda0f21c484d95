// The result dialog alone over a bare page, for the room given in the address (?room=<id>).
import { createApp, h, ref } from 'vue'
import { createPinia } from 'pinia'
import { NMessageProvider } from 'naive-ui'
import '@/styles/index.css'
import RoomResultModal from '@/components/rooms/RoomResultModal.vue'

const roomId = Number(new URLSearchParams(location.search).get('room'))
const visible = ref(true)
const closes = ref(0)
createApp({
  render: () =>
    h(NMessageProvider, null, {
      default: () => h(RoomResultModal, { roomId, visible: visible.value, onClose: () => ((visible.value = false), closes.value++) }),
    }),
})
  .use(createPinia())
  .mount('#app')
;(window as any).__fixture = { reopen: () => (visible.value = true), closes: () => closes.value }
