#!/usr/bin/env bash
# Builds everything and runs the unit tests, then the end-to-end tests against real Terraform
# and OpenTofu (built once per machine and cached outside the repository).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure

if [ -d tests/e2e ] && ls tests/e2e/test_*.py >/dev/null 2>&1; then
  mapfile -t tools < <(scripts/build-terraform.sh)
  KELVOR_BUILD_DIR="$PWD/build" KELVOR_TERRAFORM="${tools[0]}" KELVOR_TOFU="${tools[1]}" \
    python3 -m pytest -q tests/e2e
fi
