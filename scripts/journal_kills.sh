#!/bin/sh
# SIGKILL at random moments of a scripted painting run (strokes, undos, redos, saves) in a real
# window on both floor kinds, and after each a start that must recover the model's floor (see
# tests/e2e/journal_kills.cpp). Slow (a few seconds a kill), so not part of the test command.
#
#   scripts/journal_kills.sh [build folder] [kills a kind] [seed]
set -eu
build=${1:-build/ci}
kills=${2:-100}
seed=${3:-1}
cmake --build "$build" -j3 --target quadtree journal_kills
status=0
for kind in 1 2; do
  xvfb-run -a "$build/tests/e2e/journal_kills" "$build/cmd/quadtree" "$kind" "$kills" "$seed" ||
    status=1
done
exit $status
