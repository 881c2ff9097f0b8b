# shellcheck shell=bash
# The clean-up of the scripts that start programs in the background
# (tools/demo.sh, tools/screenshot.sh, tools/viewer-cpu.sh, tests/demo). Source
# it; the caller keeps the ids of what it starts in the array `pids`.

# stop_on_exit [FOLDER]: when the script ends, by itself or on a signal, ends
# the processes in `pids`, the last started first (a viewer while its X server
# still runs), waits for them, and removes FOLDER when one is given.
stop_on_exit() {
  cleanup_folder=${1:-}
  trap stop_started EXIT
  trap 'exit 130' INT TERM HUP PIPE
}

# shellcheck disable=SC2154  # pids is the caller's
stop_started() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do kill "${pids[i]}" 2> /dev/null || true; done
  wait 2> /dev/null || true
  if [ -n "${cleanup_folder:-}" ]; then rm -rf "$cleanup_folder"; fi
}
