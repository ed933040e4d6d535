#!/usr/bin/env bash
# Checks that includes between the rooms of src/ run one way:
#   host -> convert -> writers -> scene -> platform interfaces
# (a room may include itself and any room to its right), that a room beside
# that road (space and server, which only apps uses) includes only the rooms
# it names and is included by no room to its left, that the platform
# interfaces include no adapter and no logic, and that each adapter under
# src/platform/NAME/ includes only the interfaces and its own folder (and the
# folder of the adapter it runs on, below).
# Prints every include against the arrows; non-zero when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"

rank() {  # ROOM -> its place on the road, or nothing for a room it does not know
  case $1 in
    server) echo 6 ;; host) echo 5 ;; space) echo 4 ;; convert) echo 3 ;; writers) echo 2 ;; scene) echo 1 ;; platform) echo 0 ;;
  esac
}

# A room beside the road: the only rooms it may include (itself among them).
reaches() {  # ROOM -> the rooms it may include, or nothing for a room on the road
  case $1 in
    space) echo "space scene platform" ;;
    server) echo "server scene platform" ;;
  esac
}

# An adapter that runs inside another one's browser, over its connection,
# and fetches with another's transfers.
runs_on() {  # ADAPTER -> the adapters it may include, or nothing
  case $1 in
    xite) echo "chromium curl" ;;
  esac
}

faults=0
fault() { echo "include against the arrows: $1"; faults=$((faults + 1)); }

while IFS= read -r file; do
  room=${file%%/*}
  from=$(rank "$room")
  [[ -n $from ]] || { fault "$file lies in no known room ($room/)"; continue; }
  adapter=""
  if [[ $room == platform && $file == platform/*/* ]]; then adapter=$(cut -d/ -f2 <<<"$file"); fi
  while IFS= read -r included; do
    target=${included%%/*}
    to=$(rank "$target")
    [[ -n $to ]] || continue  # a system or library header
    if [[ $target == platform && $included == platform/*/* ]]; then
      # Only an adapter's own files (and those of one that runs on it) reach into its folder.
      into=$(cut -d/ -f2 <<<"$included")
      [[ $into == "$adapter" || ( -n $adapter && " $(runs_on "$adapter") " == *" $into "* ) ]] || fault "$file includes $included"
    elif ((to > from)); then
      fault "$file includes $included"
    elif [[ -n $(reaches "$room") && " $(reaches "$room") " != *" $target "* ]]; then
      fault "$file includes $included"
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find server host space convert writers scene platform -name '*.h' -o -name '*.cpp' | sort)

if ((faults)); then exit 1; fi
echo "check_includes: every include runs with the arrows"
