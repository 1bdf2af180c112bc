#!/usr/bin/env bash
# The unit tests and a short end-to-end subset under AddressSanitizer and UndefinedBehaviorSanitizer,
# built in build-sanitize. Every sanitizer report is written below build-sanitize/reports; the run
# fails on a failed test and on any report at all, including one from a provider process that
# Terraform started and whose output it swallowed. With --build-only it only builds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
# -O1 and line tables only, as the sanitizers' own guides advise: reports keep their function names and
# lines, and the instrumented build compiles markedly faster than at -O2 with full debug information.
# Assertions stay on, libraries' included.
cmake -S . -B build-sanitize -G Ninja -DKELVOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
# Only what the tests run: no benchmarks, no release build.
cmake --build build-sanitize --target framework_test json_test http_test provider_test sandbox_test \
  server_test server_standin_plugin acceptance_test terraform-provider-kelvor kelvor-sandbox
[ "${1:-}" != --build-only ] || exit 0

reports=$PWD/build-sanitize/reports
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
KELVOR_TERRAFORM=$(scripts/build-terraform.sh terraform-1.8.5)
KELVOR_TOFU=$(scripts/build-terraform.sh tofu-1.12.6)
export KELVOR_TERRAFORM KELVOR_TOFU
status=0
# The acceptance tests included, driven by Terraform.
TF_ACC_TERRAFORM_PATH="$KELVOR_TERRAFORM" ctest --test-dir build-sanitize --output-on-failure || status=$?
KELVOR_BUILD_DIR="$PWD/build-sanitize" python3 -m pytest -q tests/e2e/test_serving.py tests/e2e/test_channel.py || status=$?

if [ -n "$(ls -A "$reports")" ]; then
  echo "sanitize: sanitizer reports in $reports:" >&2
  cat "$reports"/* >&2
  status=1
fi
exit "$status"
