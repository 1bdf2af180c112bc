#!/usr/bin/env bash
# Builds the Terraform and OpenTofu binaries the end-to-end tests drive, once per machine,
# from the Go module proxy. Binaries are cached outside the repository, keyed by version:
#   ${KELVOR_TOOLS_CACHE:-$HOME/.cache/kelvor-e2e}/<tool>-<version>/<tool>
# The current releases and the oldest ones we support. With no arguments builds all four and prints
# their paths in this order: current Terraform, current OpenTofu, old Terraform, old OpenTofu.
# Arguments (e.g. "terraform-1.5.7") build and print only those.
set -euo pipefail

TOOLS=(terraform-1.8.5 tofu-1.12.6 terraform-1.5.7 tofu-1.6.3)
# The replace directives OpenTofu's own go.mod carries, by version; go build ignores them in a dependency.
declare -A OPENTOFU_REPLACE=(
  [1.12.6]="github.com/hashicorp/hcl/v2 v2.20.1 => github.com/opentofu/hcl/v2 v2.20.2-0.20251021132045-587d123c2828"
  [1.6.3]=""
)

cache=${KELVOR_TOOLS_CACHE:-$HOME/.cache/kelvor-e2e}
mkdir -p "$cache"

build_terraform() {
  local version=$1 dir="$cache/terraform-$1"
  if [ ! -x "$dir/terraform" ]; then
    rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
    GOBIN="$dir.tmp" CGO_ENABLED=0 go install "github.com/hashicorp/terraform@v$version" >&2
    rm -rf "$dir" && mv "$dir.tmp" "$dir"
  fi
  echo "$dir/terraform"
}

build_opentofu() {
  local version=$1 dir="$cache/tofu-$1"
  if [ ! -x "$dir/tofu" ]; then
    local mod="$dir.mod" replace=${OPENTOFU_REPLACE[$version]}
    rm -rf "$mod" && mkdir -p "$mod"
    cat >"$mod/go.mod" <<MOD
module kelvor.local/tofubuild

go 1.26

require github.com/opentofu/opentofu v$version
${replace:+replace $replace}
MOD
    cat >"$mod/tools.go" <<'GO'
//go:build tools

package tools

import _ "github.com/opentofu/opentofu/cmd/tofu"
GO
    (cd "$mod" && go mod tidy >&2 && CGO_ENABLED=0 go build -o "$dir.tmp/tofu" github.com/opentofu/opentofu/cmd/tofu >&2)
    rm -rf "$dir" && mv "$dir.tmp" "$dir" && rm -rf "$mod"
  fi
  echo "$dir/tofu"
}

for tool in "${@:-${TOOLS[@]}}"; do
  case $tool in
    terraform-*) build_terraform "${tool#terraform-}" ;;
    tofu-*) build_opentofu "${tool#tofu-}" ;;
    *) echo "unknown tool: $tool" >&2 && exit 2 ;;
  esac
done
