#!/usr/bin/env bash
# Converts the saved pages and the test fixture pages with the program built
# from a given revision and with the work tree's build/ovonline, into the
# same data folder path, and compares the scene files byte for byte.
# Usage: scripts/compare_scenes.sh [REVISION]   (default: HEAD)
# A refactoring must leave every scene file as it was: non-zero on any difference.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
revision=${1:-HEAD}
pages=${ORVESSA_PAGES:-$top/../shared/pages}
work=$(mktemp -d)
trap 'git worktree remove --force "$work/tree" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

[[ -x build/ovonline ]] || { echo "compare_scenes: build/ovonline is missing; build first" >&2; exit 2; }

echo "compare_scenes: building $revision"
git worktree add --detach "$work/tree" "$revision" >/dev/null
cmake -S "$work/tree" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The machine may be shared: at most COMPARE_JOBS (default 4) compilers at once.
cmake --build "$work/build" --target ovonline -j"${COMPARE_JOBS:-4}" >/dev/null

inputs=()
for page in "$pages"/*/index.html; do [[ -f $page ]] && inputs+=("$page"); done
for page in tests/fixtures/pages/*.html tests/fixtures/chromium/*.html examples/*.html; do inputs+=("$top/$page"); done

convert_all() {  # BINARY OUTPUT
  local data=$work/data
  rm -rf "$data"
  mkdir -p "$2"
  for page in "${inputs[@]}"; do
    "$1" convert --offline --quiet --jobs 1 --data-folder "$data" "$page" >/dev/null 2>&1 || true
  done
  cp -r "$data/cache/VisitedSites/." "$2/" 2>/dev/null || true
  find "$2" -type f ! -name '*.wrl' -delete
}
convert_all "$work/build/ovonline" "$work/before"
convert_all "$top/build/ovonline" "$work/after"

count=$(find "$work/before" -name '*.wrl' | wc -l)
if diff -r "$work/before" "$work/after" >"$work/diff.txt"; then
  echo "compare_scenes: $count scene files of ${#inputs[@]} pages are byte-identical to $revision"
else
  head -n 40 "$work/diff.txt"
  echo "compare_scenes: scene files differ from $revision" >&2
  exit 1
fi
