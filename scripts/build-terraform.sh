#!/usr/bin/env bash
# Builds the Terraform and OpenTofu binaries the end-to-end tests drive, once per machine,
# from the Go module proxy. Binaries are cached outside the repository, keyed by version:
#   ${KELVOR_TOOLS_CACHE:-$HOME/.cache/kelvor-e2e}/<tool>-<version>/<tool>
# Prints the two binary paths.
set -euo pipefail

TERRAFORM_VERSION=1.8.5
OPENTOFU_VERSION=1.12.6
# The replace directive OpenTofu's own go.mod carries; go build ignores it in a dependency.
OPENTOFU_HCL_REPLACE="github.com/hashicorp/hcl/v2 v2.20.1 => github.com/opentofu/hcl/v2 v2.20.2-0.20251021132045-587d123c2828"

cache=${KELVOR_TOOLS_CACHE:-$HOME/.cache/kelvor-e2e}
mkdir -p "$cache"

build_terraform() {
  local dir="$cache/terraform-$TERRAFORM_VERSION"
  if [ ! -x "$dir/terraform" ]; then
    rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
    GOBIN="$dir.tmp" CGO_ENABLED=0 go install "github.com/hashicorp/terraform@v$TERRAFORM_VERSION" >&2
    rm -rf "$dir" && mv "$dir.tmp" "$dir"
  fi
  echo "$dir/terraform"
}

build_opentofu() {
  local dir="$cache/tofu-$OPENTOFU_VERSION"
  if [ ! -x "$dir/tofu" ]; then
    local mod="$dir.mod"
    rm -rf "$mod" && mkdir -p "$mod"
    cat >"$mod/go.mod" <<MOD
module kelvor.local/tofubuild

go 1.26

require github.com/opentofu/opentofu v$OPENTOFU_VERSION

replace $OPENTOFU_HCL_REPLACE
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

build_terraform
build_opentofu
