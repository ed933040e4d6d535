#!/usr/bin/env bash
# Checks that includes between the rooms of src/ run one way:
#   host -> convert -> writers -> scene -> platform interfaces -> model
# (a room may include itself and any room to its right), that a room beside
# that road (space and server, which only apps uses) includes only the rooms
# it names and is included by no room to its left, that the platform
# interfaces include no adapter and no logic, and that each adapter under
# src/adapters/NAME/ includes only the interfaces, the model and its own
# folder (and the folder of the adapter it runs on, below), and is included
# by no room of src/.
# Library headers are checked too: a room includes the C++ standard library
# and only the libraries its row below names; adapters are where libraries
# are wrapped, and include any.
# Prints every include against the arrows; non-zero when there is one.
set -euo pipefail
set -f  # the library prefixes below hold "*"
cd "$(dirname "$0")/../src"

rank() {  # ROOM -> its place on the road, or nothing for a room it does not know
  case $1 in
    server) echo 6 ;; host) echo 5 ;; space) echo 4 ;; convert) echo 3 ;; writers) echo 2 ;; scene) echo 1 ;;
    platform) echo 0 ;; model) echo -1 ;; adapters) echo 0 ;;
  esac
}

# A room beside the road: the only rooms it may include (itself among them).
reaches() {  # ROOM -> the rooms it may include, or nothing for a room on the road
  case $1 in
    space) echo "space scene platform model" ;;
    server) echo "server scene platform model" ;;
    adapters) echo "adapters platform model" ;;
  esac
}

# The libraries a room may include beyond the standard library, as header
# prefixes ("sys/" a folder, "unistd.h" one header).
libraries() {  # ROOM -> prefixes, or nothing for the standard library alone
  case $1 in
    host) echo "nlohmann/" ;;  # the JSON lines of local automation
    server) echo "boost/asio/ boost/beast/ httplib.h sqlite3.h openssl/ nlohmann/ arpa/ fcntl.h sys/ unistd.h" ;;
    adapters) echo "*" ;;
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

library_allowed() {  # ROOM HEADER
  local allowed prefix
  [[ $2 != */* && $2 != *.* ]] && return 0  # the C++ standard library
  allowed=$(libraries "$1")
  for prefix in $allowed; do
    [[ $prefix == "*" || $2 == "$prefix"* ]] && return 0
  done
  return 1
}

while IFS= read -r file; do
  room=${file%%/*}
  from=$(rank "$room")
  [[ -n $from ]] || { fault "$file lies in no known room ($room/)"; continue; }
  adapter=""
  if [[ $room == adapters ]]; then adapter=$(cut -d/ -f2 <<<"$file"); fi
  while IFS= read -r included; do
    target=${included%%/*}
    to=$(rank "$target")
    [[ -n $to ]] || continue  # not a header of src/
    if [[ $target == adapters ]]; then
      # Only an adapter's own files (and those of one that runs on it) reach into its folder.
      into=$(cut -d/ -f2 <<<"$included")
      [[ $into == "$adapter" || ( -n $adapter && " $(runs_on "$adapter") " == *" $into "* ) ]] || fault "$file includes $included"
    elif [[ -n $(reaches "$room") ]]; then
      [[ " $(reaches "$room") " == *" $target "* ]] || fault "$file includes $included"
    elif ((to > from)); then
      fault "$file includes $included"
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  while IFS= read -r header; do
    library_allowed "$room" "$header" || fault "$file includes the library header <$header>"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$file")
done < <(find server host space convert writers scene platform model adapters -name '*.h' -o -name '*.cpp' | sort)

if ((faults)); then exit 1; fi
echo "check_includes: every include runs with the arrows"
