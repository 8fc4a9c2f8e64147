#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on the current X display with openbox managing its windows, as on a
# desktop: activation, focus and decorations then come from a real window manager.
# Usage: with-window-manager.sh COMMAND [ARGS...]; exits with the command's status.
set -uo pipefail

if ! command -v openbox >/dev/null 2>&1; then
  echo "with-window-manager: openbox is needed: run scripts/install-deps" >&2
  exit 1
fi

ready=$(mktemp -d)
# Its own config folder, so no desktop settings of the machine come in.
XDG_CONFIG_HOME="$ready" openbox --sm-disable --startup "touch $ready/up" >/dev/null 2>&1 &
wm=$!
for _ in $(seq 1 200); do
  [ -e "$ready/up" ] && break
  if ! kill -0 "$wm" 2>/dev/null; then
    echo "with-window-manager: openbox did not start" >&2
    rm -rf "$ready"
    exit 1
  fi
  sleep 0.05
done
if [ ! -e "$ready/up" ]; then
  echo "with-window-manager: openbox did not come up" >&2
  kill "$wm" 2>/dev/null
  rm -rf "$ready"
  exit 1
fi

"$@"
status=$?

kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
rm -rf "$ready"
exit $status
