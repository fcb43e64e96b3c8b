#!/bin/sh
# Runs inside xvfb-run: starts the window program with a picture, waits for its window,
# presses its quit button and waits for the program to end.
# Usage: end_to_end.sh PROGRAM PICTURE
set -u
program=$1
picture=$2

"$program" "$picture" &
pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pictavo \(Version 3\.1\.1\)$' | head -n 1)
if [ -z "$window" ]; then
  echo "end_to_end: no window with the caption 'Pictavo (Version 3.1.1)'" >&2
  kill "$pid" 2>/dev/null
  exit 2
fi
# Give the window its first paint and the picture its load, then press the quit button
# (design place 422, 285, 42 x 42).
sleep 1
xdotool mousemove --window "$window" 443 306 click 1

for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "end_to_end: the program did not end after its quit button was pressed" >&2
  kill "$pid" 2>/dev/null
  exit 3
fi
wait "$pid"
