#!/usr/bin/env bash
# Presses F11, then F12 twice 2 s apart, in a running vornal (real time, 5000 Hz, its display
# up), then x to end it: in a terminal (tmux, the terminal as the monitor) or in the window (a
# private Xvfb, xdotool).
# Prints "status N" with vornal's exit status, or "no run" when it could not be driven;
# vornal's standard error goes to FOLDER/err.txt; the window's title during the recording (or
# the terminal's last row) to FOLDER/title.txt.
# Usage: keys_check.sh terminal|window FOLDER VORNAL
set -u
mode=$1 folder=$2 vornal=$3
cd "$folder" || exit 1
settings="DSPBOARD_INPUT=tone:585.9375:0.02 PC_SNAPSHOTS=shots DSPBOARD_PACE=realtime"
wait_for() { # FILE SECONDS: until it holds something
  for _ in $(seq $(($2 * 10))); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}
if [ "$mode" = terminal ]; then
  socket=rec-keys-$$
  tmux -L "$socket" new-session -d -s s -x 120 -y 40 \
    "env $settings PC_DISPLAY=terminal PC_TERMINAL_GRAPHICS=symbols '$vornal' 2> err.txt; echo \$? > status"
  sleep 1
  for _ in 1 2 3 4; do tmux -L "$socket" send-keys -t s Enter; sleep 0.2; done
  press() { tmux -L "$socket" send-keys -t s "$1"; }
else
  exec 3>display.number
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  exec 3>&-
  wait_for display.number 10 || { kill "$xvfb"; echo "no run"; exit 0; }
  display=:$(head -1 display.number)
  printf '\n\n\n\n' > answers
  (env $settings PC_DISPLAY=window DISPLAY="$display" "$vornal" < answers > out.txt 2> err.txt
   echo $? > status) &
  window=
  for _ in $(seq 100); do
    window=$(DISPLAY=$display xdotool search --name vornal 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { kill "$xvfb"; echo "no run"; exit 0; }
  DISPLAY=$display xdotool windowfocus --sync "$window" 2>/dev/null
  press() { DISPLAY=$display xdotool key --clearmodifiers "$1"; }
fi
sleep 1.5
press F11
sleep 0.3
press F12
sleep 1
# The window's title during the recording, or the terminal's last row.
if [ "$mode" = window ]; then
  DISPLAY=$display xdotool getwindowname "$window" > title.txt 2>/dev/null
else
  tmux -L "$socket" capture-pane -p -t s | tail -1 > title.txt
fi
sleep 1
press F12
sleep 0.5
press x
# Back in the dialogue: the terminal's answers end with Ctrl C, the window's with its input.
[ "$mode" = terminal ] && { sleep 0.5; press C-c; }
wait_for status 20
if [ "$mode" = terminal ]; then
  tmux -L "$socket" kill-server 2>/dev/null
else
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
fi
[ -e status ] && echo "status $(cat status)" || echo "no run"
