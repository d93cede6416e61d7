#!/usr/bin/env bash
# Without a display, the program and ./run both stop at once with exit status
# 101 and a message that says how to start Tavix: ./run after installing what
# is missing (which brings xvfb-run), before it prepares or builds anything.
#   no_display_test.sh TAVIX_BINARY SOURCE_FOLDER
set -euo pipefail
binary=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/runtime" "$scratch/bin" "$scratch/copy/scripts"
chmod 700 "$scratch/runtime"

failed=0
# Runs "$@" without a display; checks the status, the message and that
# nothing was done. Its output goes to $scratch/out.
expect_stop() {
  local what=$1 rc=0
  shift
  env -i PATH="$scratch/bin:/usr/local/bin:/usr/bin:/bin" HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" \
    TAVIX_DATA_DIR="$scratch/data" LANG=C.UTF-8 NO_AT_BRIDGE=1 ASAN_OPTIONS=detect_leaks=0 \
    "$@" >"$scratch/out" 2>&1 </dev/null || rc=$?
  local problems=()
  [ "$rc" -eq 101 ] || problems+=("exit status $rc, not 101")
  grep -q "^error while running Tavix: the display cannot be opened" "$scratch/out" ||
    problems+=("no message that the display cannot be opened")
  grep -q "graphical desktop session" "$scratch/out" || problems+=("the message does not say to start it from a desktop session")
  grep -q "xvfb-run -a ./run" "$scratch/out" || problems+=("the message does not name xvfb-run")
  local did
  did=$(grep -v '^install-deps$' "$scratch/done" 2>/dev/null | tr '\n' ' ' || true)
  [ -z "$did" ] || problems+=("it did this first: $did")
  if [ ${#problems[@]} -gt 0 ]; then
    echo "FAIL $what: ${problems[*]}"
    echo "--- output:"
    cat "$scratch/out"
    failed=1
  else
    echo "ok   $what"
  fi
  rm -f "$scratch/done"
}

expect_stop "the program" "$binary"

# ./run in a copy whose steps only note that they ran.
cp "$source/run" "$scratch/copy/run"
for step in install-deps prepare; do
  printf '#!/bin/sh\necho %s >>"%s/done"\n' "$step" "$scratch" >"$scratch/copy/scripts/$step"
  chmod +x "$scratch/copy/scripts/$step"
done
printf '#!/bin/sh\necho "cmake $*" >>"%s/done"\nexit 1\n' "$scratch" >"$scratch/bin/cmake"
chmod +x "$scratch/bin/cmake"
expect_stop "./run" "$scratch/copy/run"

exit "$failed"
