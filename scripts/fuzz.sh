#!/usr/bin/env bash
# Runs one libFuzzer target, single process, for a number of seconds:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET names a file of fuzz/ without .cpp (msgpack_value, raw_state_json, service_json,
# private_state, tfplugin6_request, returned_states, kelvor_resources). The target is built with
# clang in build-fuzz, with the dictionary fuzz/TARGET.dict when there is one; new inputs are kept in build-fuzz/corpus/TARGET next to the seeds of
# fuzz/corpus/TARGET, and any finding is saved in build-fuzz/findings/TARGET. Exits non-zero on a
# finding.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]"
target=${1:?$usage}
seconds=${2:?$usage}
shift 2
[ -f "fuzz/$target.cpp" ] || { echo "fuzz.sh: no target fuzz/$target.cpp" >&2; exit 2; }

scripts/bootstrap.sh --fuzz
cmake -S . -B build-fuzz -G Ninja -DKELVOR_FUZZ=ON -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz --target "fuzz_$target"

corpus=build-fuzz/corpus/$target
findings=build-fuzz/findings/$target
mkdir -p "$corpus" "$findings"
dict=()
[ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
exec "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$findings/" "${dict[@]}" "$@" "$corpus" "fuzz/corpus/$target"
