#!/usr/bin/env bash
# Regenerates the registry documentation in docs/ from the built provider's schema, examples/ and
# templates/, with HashiCorp's tfplugindocs (built once per machine from the Go module proxy and
# cached outside the repository, like the Terraform binaries).
#
#   scripts/docs.sh [OUTPUT_DIR]   # default: docs/ of this repository, replaced whole
#
# KELVOR_BUILD_DIR names the build directory (default build/; the provider is built there when
# missing or stale), KELVOR_TERRAFORM the Terraform binary that reads the schema.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

TFPLUGINDOCS_VERSION=0.25.0
PROVIDER_ADDRESS=registry.terraform.io/kelvor/kelvor

out=${1:-$repo/docs}
build=${KELVOR_BUILD_DIR:-$repo/build}
cache=${KELVOR_TOOLS_CACHE:-$HOME/.cache/kelvor-e2e}

tfplugindocs="$cache/tfplugindocs-$TFPLUGINDOCS_VERSION/tfplugindocs"
if [ ! -x "$tfplugindocs" ]; then
  dir=$(dirname "$tfplugindocs")
  rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
  GOBIN="$dir.tmp" CGO_ENABLED=0 \
    go install "github.com/hashicorp/terraform-plugin-docs/cmd/tfplugindocs@v$TFPLUGINDOCS_VERSION" >&2
  rm -rf "$dir" && mv "$dir.tmp" "$dir"
fi

# The newest Terraform: older ones leave list resources and write-only attributes out of the schema.
terraform=${KELVOR_TERRAFORM:-}
[ -n "$terraform" ] || terraform=$(scripts/build-terraform.sh terraform-1.16.0)

[ -f "$build/build.ninja" ] || cmake -S "$repo" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target terraform-provider-kelvor >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The schema as Terraform reports it, read through a dev override so nothing is installed.
mkdir "$work/schema"
cat >"$work/schema/main.tf" <<EOF
terraform {
  required_providers {
    kelvor = { source = "$PROVIDER_ADDRESS" }
  }
}
EOF
cat >"$work/cli.tfrc" <<EOF
provider_installation {
  dev_overrides {
    "$PROVIDER_ADDRESS" = "$build"
  }
  direct {}
}
EOF
(cd "$work/schema" && TF_CLI_CONFIG_FILE="$work/cli.tfrc" CHECKPOINT_DISABLE=1 \
  "$terraform" providers schema -json >"$work/schema.json")

# tfplugindocs looks the provider up by its short name (or under HashiCorp's namespace).
python3 - "$work/schema.json" "$PROVIDER_ADDRESS" <<'PY'
import json, sys
path, address = sys.argv[1:]
with open(path) as f:
    schemas = json.load(f)
schemas["provider_schemas"] = {"kelvor": schemas["provider_schemas"][address]}
with open(path, "w") as f:
    json.dump(schemas, f)
PY

# tfplugindocs writes below its provider directory and removes what it did not render there, so it
# works on a copy of the inputs.
mkdir "$work/provider"
cp -r examples "$work/provider/"
[ ! -d templates ] || cp -r templates "$work/provider/"
"$tfplugindocs" generate --provider-dir "$work/provider" --provider-name kelvor \
  --rendered-provider-name Kelvor --providers-schema "$work/schema.json" >&2
# The registry's own checks of layout and front matter.
"$tfplugindocs" validate --provider-dir "$work/provider" --provider-name kelvor \
  --providers-schema "$work/schema.json" >"$work/validate.log" 2>&1 || { cat "$work/validate.log" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$(dirname "$out")"
cp -r "$work/provider/docs" "$out"
