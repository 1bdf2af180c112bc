#!/usr/bin/env bash
# The quick start, offline: builds the provider and kelvor-sandbox, starts the sandbox on loopback,
# applies examples/quickstart against it with a real Terraform (or OpenTofu) and prints the outputs.
#   scripts/demo.sh            apply, show the outputs, destroy, stop the sandbox
#   KEEP=1 scripts/demo.sh     leave the sandbox running and the workspace in place to explore
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

scripts/bootstrap.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target terraform-provider-kelvor kelvor-sandbox

# Any Terraform >= 1.5 or OpenTofu on PATH will do; otherwise the pinned ones are built once.
tf=${TF:-$(command -v terraform || command -v tofu || true)}
[ -n "$tf" ] || tf=$(scripts/build-terraform.sh terraform-1.8.5)
echo "Using $("$tf" version | head -n 1)"

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvor-demo.XXXXXX")
cp examples/quickstart/*.tf "$work/"
cat >"$work/dev.tfrc" <<RC
provider_installation {
  dev_overrides {
    "registry.terraform.io/kelvor/kelvor" = "$repo/build"
    "registry.opentofu.org/kelvor/kelvor" = "$repo/build"
  }
  direct {}
}
RC

export KELVOR_API_KEY="demo-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
build/tools/kelvor-sandbox/kelvor-sandbox --listen 127.0.0.1:0 --data "$work/sandbox.json" >"$work/sandbox.url" &
sandbox=$!
stop() { kill "$sandbox" 2>/dev/null || true; }
[ -n "${KEEP:-}" ] || trap stop EXIT
for _ in $(seq 50); do [ -s "$work/sandbox.url" ] && break; sleep 0.1; done
export KELVOR_ENDPOINT=$(cat "$work/sandbox.url")
export TF_CLI_CONFIG_FILE="$work/dev.tfrc" TF_IN_AUTOMATION=1 CHECKPOINT_DISABLE=1
echo "kelvor-sandbox is serving $KELVOR_ENDPOINT/api/v1"

cd "$work"
"$tf" apply -auto-approve -input=false
if [ -n "${KEEP:-}" ]; then
  cat <<MSG

The sandbox (pid $sandbox) keeps running. To explore:
  cd $work
  export TF_CLI_CONFIG_FILE=$work/dev.tfrc KELVOR_ENDPOINT=$KELVOR_ENDPOINT KELVOR_API_KEY=$KELVOR_API_KEY
  $tf plan
MSG
else
  "$tf" destroy -auto-approve -input=false >/dev/null
  rm -rf "$work"
fi
cat <<'MSG'

To run the same configuration against the real service, drop TF_CLI_CONFIG_FILE once the provider is
installed (see README.md), and set KELVOR_API_KEY to a workspace API key (Settings → API key) and, for a
self-hosted installation, KELVOR_ENDPOINT to its base URL.
MSG
