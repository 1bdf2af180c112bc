#!/usr/bin/env bash
# Builds everything and runs the unit tests, builds the release zip, then runs the acceptance and
# end-to-end tests against real Terraform and OpenTofu, current and oldest supported (built once per
# machine and cached outside the repository).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
# The Go builds of the test binaries (long on a fresh machine, cached after) overlap the C++ build.
# Started as a job of their own (set -m gives it its own process group), so that a failed step here
# ends them, the go processes included, rather than leaving them running.
set -m
scripts/build-terraform.sh >/dev/null &
tools_pid=$!
set +m
trap 'kill -- -"$tools_pid" 2>/dev/null || true' EXIT
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -LE acceptance
# The framework as another provider adopts it: installed, then found with find_package by a
# provider outside this tree (framework/examples/hello, which the end-to-end tests serve).
cmake --install build --prefix build/tfprovider >/dev/null
cmake -S framework/examples/hello -B build/hello -G Ninja -DCMAKE_PREFIX_PATH="$PWD/build/tfprovider" >/dev/null
cmake --build build/hello

# The end-to-end tests install this zip from a filesystem mirror, as users do.
scripts/release.sh

wait "$tools_pid"
trap - EXIT
# Each binary asked for by name; all are built by now, so each answer is its cached path.
KELVOR_TERRAFORM=$(scripts/build-terraform.sh terraform-1.8.5)
KELVOR_TOFU=$(scripts/build-terraform.sh tofu-1.12.6)
KELVOR_TERRAFORM_OLD=$(scripts/build-terraform.sh terraform-1.5.7)
KELVOR_TOFU_OLD=$(scripts/build-terraform.sh tofu-1.6.3)
KELVOR_TERRAFORM_MODERN=$(scripts/build-terraform.sh terraform-1.16.0)
export KELVOR_TERRAFORM KELVOR_TOFU KELVOR_TERRAFORM_OLD KELVOR_TOFU_OLD KELVOR_TERRAFORM_MODERN
# The acceptance tests written with the framework's testing kit, once with each tool.
for tool in "$KELVOR_TERRAFORM" "$KELVOR_TOFU"; do
  TF_ACC_TERRAFORM_PATH="$tool" ctest --test-dir build -L acceptance --output-on-failure
done
KELVOR_BUILD_DIR="$PWD/build" python3 -m pytest -q tests/e2e
