# Sourced by the scripts that bring the app up: starts the stand-in service on $QUILLORA_DEVSERVICE_PORT
# and ends it with the calling script.

devservice_port=${QUILLORA_DEVSERVICE_PORT:-${DEVSERVICE_PORT:-8787}}
export QUILLORA_DEVSERVICE_PORT=$devservice_port
devservice_url="http://127.0.0.1:${devservice_port}/"

# Exits with one line when something already listens on the port.
devservice_require_free_port() {
  if (exec 3<>"/dev/tcp/127.0.0.1/${devservice_port}") 2>/dev/null; then
    echo "port ${devservice_port} is already in use (another make run still open?): close it, or pick another port with QUILLORA_DEVSERVICE_PORT=<port>" >&2
    exit 1
  fi
}

# The stand-in runs as its own process group (node itself, no npx in between), so ending the group
# ends the service and nothing else, however the script ends.
devservice_start() {
  setsid node --import tsx devservice/src/main.ts &
  devservice_pid=$!
  trap devservice_stop EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  for _ in $(seq 1 100); do
    kill -0 "$devservice_pid" 2>/dev/null || { wait "$devservice_pid"; exit 1; }
    curl -sS "${devservice_url}api/v1/user" -o /dev/null 2>/dev/null && return 0
    sleep 0.1
  done
}

devservice_stop() {
  kill -TERM -- "-${devservice_pid}" 2>/dev/null || true
  wait "$devservice_pid" 2>/dev/null || true
}
