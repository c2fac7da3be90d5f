#!/bin/sh
# Checks the naming rule of .clang-tidy on the given source files (default:
# every .cpp of platform/, server/, modules/, packages/ and client/) against
# the compile database of a build (default build/). The precompiled headers
# of the GCC build are left out of the commands clang-tidy replays.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
[ -f "$BUILD_DIR/compile_commands.json" ] || { echo "no $BUILD_DIR/compile_commands.json: build first" >&2; exit 2; }
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
python3 - "$BUILD_DIR/compile_commands.json" "$db/compile_commands.json" <<'PY'
import json, re, sys
cmds = json.load(open(sys.argv[1]))
for c in cmds:
    c["command"] = re.sub(r"-Winvalid-pch|-include \S*cmake_pch\.hxx", "", c["command"])
json.dump(cmds, open(sys.argv[2], "w"))
PY
if [ $# -eq 0 ]; then
    set -- $(git ls-files 'platform/*.cpp' 'server/*.cpp' 'modules/*.cpp' 'packages/*.cpp' 'client/*.cpp' | grep -v /tests/)
fi
out=$(printf '%s\n' "$@" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$db" --quiet 2>/dev/null |
    grep -E "^/.*warning: invalid case style" | sort -u || true)
if [ -n "$out" ]; then
    echo "$out"
    echo "$(echo "$out" | wc -l) name(s) outside the naming rule" >&2
    exit 1
fi
echo "names follow the rule"
