#!/usr/bin/env bash
# Builds everything and runs the unit tests, builds the release zip, then runs the end-to-end tests
# against real Terraform and OpenTofu, current, newest and oldest supported (built once per machine and
# cached outside the repository).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
# The newest Terraform takes the longest to build the first time; it builds while the C++ does.
modern_out=$(mktemp) modern_log=$(mktemp)
scripts/build-terraform.sh terraform-1.15.9 >"$modern_out" 2>"$modern_log" &
modern_pid=$!

cmake -S . -B build -G Ninja >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure

# The end-to-end tests install this zip from a filesystem mirror, as users do.
scripts/release.sh

mapfile -t tools < <(scripts/build-terraform.sh)
if ! wait "$modern_pid"; then
  cat "$modern_log" >&2
  echo "building Terraform 1.15.9 failed" >&2
  exit 1
fi
modern=$(cat "$modern_out")
rm -f "$modern_out" "$modern_log"
KELVOR_BUILD_DIR="$PWD/build" KELVOR_TERRAFORM="${tools[0]}" KELVOR_TOFU="${tools[1]}" \
  KELVOR_TERRAFORM_MODERN="$modern" KELVOR_TERRAFORM_OLD="${tools[2]}" KELVOR_TOFU_OLD="${tools[3]}" \
  python3 -m pytest -q tests/e2e
