#!/usr/bin/env bash
# Builds everything and runs the unit tests, builds the release zip, then runs the end-to-end tests
# against real Terraform and OpenTofu, current and oldest supported (built once per machine and cached
# outside the repository).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
# The Go builds of the test binaries (long on a fresh machine, cached after) overlap the C++ build.
tools_list=$(mktemp)
trap 'rm -f "$tools_list"' EXIT
scripts/build-terraform.sh >"$tools_list" &
tools_pid=$!
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure

# The end-to-end tests install this zip from a filesystem mirror, as users do.
scripts/release.sh

wait "$tools_pid"
mapfile -t tools <"$tools_list"
KELVOR_BUILD_DIR="$PWD/build" KELVOR_TERRAFORM="${tools[0]}" KELVOR_TOFU="${tools[1]}" \
  KELVOR_TERRAFORM_OLD="${tools[2]}" KELVOR_TOFU_OLD="${tools[3]}" KELVOR_TERRAFORM_MODERN="${tools[4]}" \
  python3 -m pytest -q tests/e2e
