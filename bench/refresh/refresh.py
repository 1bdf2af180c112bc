#!/usr/bin/env python3
"""A plan's refresh of N monitors against kelvor-sandbox, with and without a rate limit and latency, with
bulk reads on and off.

The monitors are applied once into a sandbox data file; each scenario then starts a sandbox on that file
with its limit and latency and times `terraform plan -detailed-exitcode` (Terraform's default
parallelism). Figures per scenario:
  wall      wall time of the plan, seconds
  requests  API requests the sandbox received
  429s      of them answered 429
  errors    other answers of status 300 or above, plus 1 when the plan failed
Run by hand, never by the tests; see bench/README.md.
"""
import argparse
import json
import os
import subprocess
import tempfile
import time
import urllib.request

KEY = "bench-key"
ADDRESS = "registry.terraform.io/kelvor/kelvor"
MONITORS = """
terraform {
  required_providers {
    kelvor = { source = "%s" }
  }
}

provider "kelvor" {}

resource "kelvor_monitor" "m" {
  count = %d
  name  = "m${count.index}"
  mode  = "uptime"
  url   = "https://example.com/${count.index}"
}
"""


class Sandbox:
    def __init__(self, binary, data, *flags):
        env = dict(os.environ, KELVOR_API_KEY=KEY)
        self.proc = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--test-controls", "--data", data,
                                      *flags], env=env, stdout=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().strip()

    def journal(self):
        with urllib.request.urlopen(f"{self.url}/_sandbox/journal", timeout=60) as resp:
            return json.loads(resp.read())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()


def terraform(args, work, env, url, bulk_reads):
    full = {k: v for k, v in os.environ.items() if not k.startswith(("TF_", "KELVOR_"))}
    full.update(env, KELVOR_ENDPOINT=url, KELVOR_API_KEY=KEY, KELVOR_BULK_READS=bulk_reads,
                CHECKPOINT_DISABLE="1", TF_IN_AUTOMATION="1")
    return subprocess.run([args.terraform, *work], cwd=args.dir, env=full, capture_output=True, text=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--provider-dir", default="build", help="the folder holding terraform-provider-kelvor")
    parser.add_argument("--sandbox", default="build/tools/kelvor-sandbox/kelvor-sandbox")
    parser.add_argument("--terraform", required=True)
    parser.add_argument("--n", type=int, default=1000)
    parser.add_argument("--rate-limit", default="10/s")
    parser.add_argument("--latency-ms", type=int, default=100)
    parser.add_argument("--json", help="also write the figures to this file")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="kelvor-refresh-") as root:
        args.dir = root
        cli = os.path.join(root, "dev.tfrc")
        with open(cli, "w") as f:
            f.write(f'provider_installation {{\n  dev_overrides {{\n    "{ADDRESS}" = '
                    f'"{os.path.abspath(args.provider_dir)}"\n  }}\n  direct {{}}\n}}\n')
        env = {"TF_CLI_CONFIG_FILE": cli}
        with open(os.path.join(root, "main.tf"), "w") as f:
            f.write(MONITORS % (ADDRESS, args.n))
        data = os.path.join(root, "sandbox.json")
        with Sandbox(args.sandbox, data) as sandbox:
            done = terraform(args, ["apply", "-auto-approve", "-input=false", "-parallelism=50"], env,
                             sandbox.url, "true")
            if done.returncode != 0:
                raise SystemExit(f"apply failed:\n{done.stdout}\n{done.stderr}")

        limited = ["--rate-limit", args.rate_limit, "--latency-ms", str(args.latency_ms)]
        scenarios = [(f"{args.rate_limit}, {args.latency_ms} ms", limited, bulk) for bulk in ("true", "false")]
        scenarios += [("no limit, no latency", [], bulk) for bulk in ("true", "false")]
        results = []
        print(f"plan of {args.n} monitors, Terraform's default parallelism")
        print(f"{'service':<24} {'bulk':<6} {'wall s':>8} {'requests':>9} {'429s':>6} {'errors':>7}")
        for name, flags, bulk in scenarios:
            with Sandbox(args.sandbox, data, *flags) as sandbox:
                started = time.monotonic()
                plan = terraform(args, ["plan", "-input=false", "-detailed-exitcode"], env, sandbox.url, bulk)
                wall = time.monotonic() - started
                statuses = [entry["status"] for entry in sandbox.journal()]
            row = {"service": name, "bulk_reads": bulk == "true", "wall_seconds": round(wall, 2),
                   "requests": len(statuses), "429s": statuses.count(429),
                   "errors": sum(1 for s in statuses if s >= 300 and s != 429) + (plan.returncode == 1)}
            results.append(row)
            print(f"{name:<24} {'on' if row['bulk_reads'] else 'off':<6} {row['wall_seconds']:>8.1f} "
                  f"{row['requests']:>9} {row['429s']:>6} {row['errors']:>7}", flush=True)
        if args.json:
            with open(args.json, "w") as f:
                json.dump(results, f, indent=2)


if __name__ == "__main__":
    main()
