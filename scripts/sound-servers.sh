# Private sound servers for the test run, its tests and the benchmarks: a PulseAudio server with a null
# sink and JACK dummy servers, in a folder of their own, stopped by pid. Sourced, not run:
#   . scripts/sound-servers.sh
#   sound_servers_init quorvane-test      # makes $svc and stops every server started here at exit
#   start_private_pulse && PULSE_SERVER=$pulse_server ...
#   start_private_jack NAME 256 && JACK_DEFAULT_SERVER=NAME ...
# Each start sets the last server's pid in $server_pid, so that a test can stop that one alone.

svc=""
server_pids=()
server_pid=""

stop_sound_servers() {
  local pid
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${server_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  server_pids=()
  [ -n "$svc" ] && rm -rf "$svc"
  return 0
}

sound_servers_init() {  # name of the temporary folder
  svc=$(mktemp -d "/tmp/${1:-quorvane-sound}.XXXXXX")
  trap stop_sound_servers EXIT
}

# Sets pulse_server (for PULSE_SERVER) once the server's socket is there; fails when it never is.
start_private_pulse() {
  command -v pulseaudio >/dev/null || return 1
  mkdir -p "$svc/pulse"
  HOME="$svc/pulse" XDG_RUNTIME_DIR="$svc/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no --disable-shm=yes \
    --load="module-null-sink sink_name=nullsink rate=44100" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$svc/pulse/native" \
    >>"$svc/pulse.log" 2>&1 &
  server_pid=$!
  server_pids+=("$server_pid")
  for _ in $(seq 100); do [ -S "$svc/pulse/native" ] && break; sleep 0.1; done
  pulse_server="unix:$svc/pulse/native"
  [ -S "$svc/pulse/native" ]
}

# A dummy JACK server at 48 kHz; its log is $svc/jack-NAME.log. Fails when it does not answer in time.
start_private_jack() {  # name, period in frames
  command -v jackd >/dev/null || return 1
  # Real-time scheduling where the system allows it: without it the server misses cycles on a busy machine.
  jack_rt=-R
  chrt -f 10 true 2>/dev/null || jack_rt=--no-realtime
  JACK_NO_START_SERVER=1 jackd "$jack_rt" -n "$1" -d dummy -r 48000 -p "$2" >"$svc/jack-$1.log" 2>&1 &
  server_pid=$!
  server_pids+=("$server_pid")
  JACK_DEFAULT_SERVER="$1" JACK_NO_START_SERVER=1 timeout 10 jack_wait -w -t 5 >/dev/null 2>&1
}
