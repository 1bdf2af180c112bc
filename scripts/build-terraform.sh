#!/usr/bin/env bash
# Builds the Terraform and OpenTofu binaries the end-to-end tests drive, once per machine,
# from the Go module proxy. Binaries are cached outside the repository, keyed by version:
#   ${KELVOR_TOOLS_CACHE:-$HOME/.cache/kelvor-e2e}/<tool>-<version>/<tool>
# The current releases, the oldest ones we support, and the newest Terraform (for the protocol features
# older ones lack: resource identity, list resources, write-only attributes). With no arguments builds
# all five and prints their paths. Arguments (e.g. "terraform-1.5.7") build and print only those, one
# path a line in the order asked: callers take each binary by its name, never by its place in TOOLS.
set -euo pipefail

TOOLS=(terraform-1.8.5 tofu-1.12.6 terraform-1.5.7 tofu-1.6.3 terraform-1.16.0)
# The replace directives OpenTofu's own go.mod carries, by version; go build ignores them in a dependency.
declare -A OPENTOFU_REPLACE=(
  [1.12.6]="github.com/hashicorp/hcl/v2 v2.20.1 => github.com/opentofu/hcl/v2 v2.20.2-0.20251021132045-587d123c2828"
  [1.6.3]=""
)

# The tests need no debugger: without DWARF the compiles and links of these large programs are shorter.
GO_BUILD_FLAGS=("-gcflags=all=-dwarf=false" "-ldflags=-s -w")

cache=${KELVOR_TOOLS_CACHE:-$HOME/.cache/kelvor-e2e}
mkdir -p "$cache"

# Terraform's own go.mod replaces its nested modules with local directories, which `go install` refuses;
# a module of ours repeats those replaces, pointing each at a release commit's pseudo-version. The proxy
# serves none for 1.16.0's own commit; the nested modules of 1.15.9's build it unchanged.
declare -A TERRAFORM_NESTED=(
  [1.15.9]="v0.0.0-20260819132334-87488977e32a"
  [1.16.0]="v0.0.0-20260819132334-87488977e32a"
)
TERRAFORM_NESTED_MODULES=(internal/legacy
  internal/backend/remote-state/{azure,consul,cos,gcs,kubernetes,oss,pg,s3,oci})

build_terraform() {
  local version=$1 dir="$cache/terraform-$1"
  if [ ! -x "$dir/terraform" ] && [ -n "${TERRAFORM_NESTED[$version]:-}" ]; then
    local mod="$dir.mod" pseudo=${TERRAFORM_NESTED[$version]} nested
    rm -rf "$mod" && mkdir -p "$mod"
    {
      printf 'module kelvor.local/terraformbuild\n\ngo 1.26\n\nrequire github.com/hashicorp/terraform v%s\n\n' "$version"
      for nested in "${TERRAFORM_NESTED_MODULES[@]}"; do
        printf 'replace github.com/hashicorp/terraform/%s => github.com/hashicorp/terraform/%s %s\n' \
          "$nested" "$nested" "$pseudo"
      done
    } >"$mod/go.mod"
    printf '//go:build tools\n\npackage tools\n\nimport _ "github.com/hashicorp/terraform"\n' >"$mod/tools.go"
    (cd "$mod" && go mod tidy >&2 && CGO_ENABLED=0 go build "${GO_BUILD_FLAGS[@]}" -o "$dir.tmp/terraform" github.com/hashicorp/terraform >&2)
    rm -rf "$dir" && mv "$dir.tmp" "$dir" && rm -rf "$mod"
  elif [ ! -x "$dir/terraform" ]; then
    rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
    GOBIN="$dir.tmp" CGO_ENABLED=0 go install "${GO_BUILD_FLAGS[@]}" "github.com/hashicorp/terraform@v$version" >&2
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
    (cd "$mod" && go mod tidy >&2 && CGO_ENABLED=0 go build "${GO_BUILD_FLAGS[@]}" -o "$dir.tmp/tofu" github.com/opentofu/opentofu/cmd/tofu >&2)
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
