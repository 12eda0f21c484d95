import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { createAppRouter } from './router'
import { installDragRegions } from './shell'
import { useUiStore } from './stores/ui'
import './styles/index.css'

const app = createApp(App)
const pinia = createPinia()
app.use(pinia)
app.use(createAppRouter())
app.mount('#app')
installDragRegions()

// A reload ends minimal mode; the window must not stay small, undecorated and on top.
void useUiStore(pinia).restoreAfterReload()
