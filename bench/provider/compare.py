#!/usr/bin/env python3
"""Start-up, memory, CPU, connections and size of the release provider, beside another provider's.

Every provider serves kelvor_channel against its own fresh kelvor-sandbox, driven by the same Terraform
binary, in alternating rounds, so that a noisy machine slows all of them alike. Figures (medians over
rounds):
  start    exec to handshake line with mutual TLS on, as Terraform starts a plugin (PLUGIN_CLIENT_CERT),
           and in plain text, which leaves out what TLS costs
  at rest  what a plugin that has printed its handshake line keeps resident, by kind of mapping
  wall     wall time of `apply` creating N channels, then `plan` (refresh of N), then `destroy`
  cpu      user+sys seconds of all provider processes of that command
  rss      largest max-RSS of any provider process of that command (KiB)
  conns    TCP connections the sandbox accepted during the command
  size     the stripped binary, and for a binary linked with a map file, how much each library brings

With --peer (bench/README.md builds the Go framework peer) every figure has the peer's beside it and
the ratio ours / peer. Run by hand, never by the tests; see bench/README.md.
"""
import argparse
import collections
import json
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time
import urllib.request
import zipfile

KEY = "bench-key"
COOKIE = "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2"
STEPS = ("apply", "plan", "destroy")


def release_binary(path, root, name):
    """A stripped copy of the binary (or the one inside a release zip), as users get it."""
    out = os.path.join(root, f"{name}-bin")
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            member = z.namelist()[0]
            with z.open(member) as src, open(out, "wb") as dst:
                shutil.copyfileobj(src, dst)
    else:
        subprocess.run(["strip", "-o", out, path], check=True)
    os.chmod(out, 0o755)
    return out


def client_certificate(root):
    """A P-521 self-signed certificate like the one go-plugin hands a plugin in PLUGIN_CLIENT_CERT."""
    key, cert = os.path.join(root, "client.key"), os.path.join(root, "client.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-521",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=localhost",
                    "-addext", "extendedKeyUsage=clientAuth,serverAuth"],
                   check=True, capture_output=True)
    with open(cert) as f:
        return f.read()


def plugin_env(client_cert):
    return {**os.environ, "TF_PLUGIN_MAGIC_COOKIE": COOKIE, "PLUGIN_PROTOCOL_VERSIONS": "6",
            "PLUGIN_MIN_PORT": "0", "PLUGIN_MAX_PORT": "0", "PLUGIN_CLIENT_CERT": client_cert}


def handshake_times(binaries, client_cert, runs):
    """Median exec-to-handshake seconds; with an empty client_cert the plugin serves plain text."""
    times = {k: [] for k in binaries}
    for _ in range(runs):
        for name, binary in binaries.items():
            t0 = time.perf_counter()
            p = subprocess.Popen([binary], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 env=plugin_env(client_cert), text=True)
            line = p.stdout.readline()
            times[name].append(time.perf_counter() - t0)
            p.kill()
            p.wait()
            if line.count("|") != 5 or bool(line.rstrip().split("|")[5]) != bool(client_cert):
                raise SystemExit(f"{binary}: unexpected handshake line: {line!r}")
    return {k: statistics.median(v) for k, v in times.items()}


def resident_at_rest(binary, client_cert):
    """KiB resident in a plugin that has printed its handshake line and waits, by kind of mapping."""
    p = subprocess.Popen([binary], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         env=plugin_env(client_cert), text=True)
    try:
        p.stdout.readline()
        time.sleep(0.3)
        kinds = collections.Counter()
        kind = None
        with open(f"/proc/{p.pid}/smaps") as f:
            for line in f:
                fields = line.split()
                if re.match(r"^[0-9a-f]+-[0-9a-f]+$", fields[0]):
                    perms, path = fields[1], fields[5] if len(fields) > 5 else ""
                    if os.path.realpath(path) == os.path.realpath(binary):
                        kind = {"r-xp": "binary code", "rw-p": "binary writable data"}.get(
                            perms, "binary rodata, relocated tables")
                    elif path.startswith("/"):
                        kind = "shared libs (libc, ld.so)"
                    else:
                        kind = "heap, thread stacks, anon"
                elif fields[0] == "Rss:":
                    kinds[kind] += int(fields[1])
        return kinds
    finally:
        p.kill()
        p.wait()


def start_sandbox(sandbox):
    p = subprocess.Popen([sandbox, "--listen", "127.0.0.1:0", "--test-controls"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         env={**os.environ, "KELVOR_API_KEY": KEY})
    return p, p.stdout.readline().strip()


def control(base, method, path):
    with urllib.request.urlopen(urllib.request.Request(base + path, method=method)) as r:
        body = r.read()
    return json.loads(body) if body else None


def wrapper_dir(root, name, binary, stats):
    d = os.path.join(root, f"plugins-{name}")
    os.makedirs(d, exist_ok=True)
    w = os.path.join(d, "terraform-provider-kelvor")
    with open(w, "w") as f:
        f.write(f"#!/bin/sh\nexec /usr/bin/time -f '%e %U %S %M' -o {stats}/$$.time {binary} \"$@\"\n")
    os.chmod(w, 0o755)
    return d


def read_stats(stats):
    cpu, rss, procs = 0.0, 0, 0
    for f in os.listdir(stats):
        with open(os.path.join(stats, f)) as fh:
            lines = [l for l in fh.read().split("\n") if l.strip() and l[0].isdigit()]
        os.remove(os.path.join(stats, f))
        if not lines:
            continue
        _, user, system, maxrss = lines[-1].split()
        cpu += float(user) + float(system)
        rss = max(rss, int(maxrss))
        procs += 1
    return cpu, rss, procs


def terraform(binary, work, args, env):
    t0 = time.perf_counter()
    r = subprocess.run([binary, *args], cwd=work, env=env, capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit(f"terraform {' '.join(args)} failed:\n{r.stdout[-3000:]}\n{r.stderr[-3000:]}")
    return time.perf_counter() - t0


def run_provider(a, name, binary, parallelism, root):
    stats = os.path.join(root, f"stats-{name}")
    os.makedirs(stats, exist_ok=True)
    plugins = wrapper_dir(root, name, binary, stats)
    work = os.path.join(root, f"work-{name}")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cli = os.path.join(root, f"cli-{name}.tfrc")
    with open(cli, "w") as f:
        f.write('provider_installation {\n dev_overrides {\n  "registry.terraform.io/kelvor/kelvor" = "%s"\n'
                ' }\n direct {}\n}\n' % plugins)
    sandbox, base = start_sandbox(a.sandbox)
    try:
        with open(os.path.join(work, "main.tf"), "w") as f:
            f.write('terraform {\n required_providers {\n  kelvor = { source = "registry.terraform.io/kelvor/kelvor" }\n'
                    ' }\n}\nprovider "kelvor" {\n endpoint = "%s"\n api_key = "%s"\n}\n'
                    'resource "kelvor_channel" "c" {\n count = %d\n kind = "webhook"\n name = "c${count.index}"\n'
                    ' config = { url = "https://hooks.example.com/${count.index}" }\n}\n' % (base, KEY, a.n))
        env = {**os.environ, "TF_CLI_CONFIG_FILE": cli, "TF_IN_AUTOMATION": "1", "CHECKPOINT_DISABLE": "1"}
        env.pop("TF_LOG", None)
        flags = ["-input=false", f"-parallelism={parallelism}"]
        res = {}
        for step, args in [("apply", ["apply", "-auto-approve", *flags]), ("plan", ["plan", "-detailed-exitcode", *flags]),
                           ("destroy", ["destroy", "-auto-approve", *flags])]:
            before = control(base, "GET", "/_sandbox/connections")["opened"]
            wall = terraform(a.terraform, work, args, env)
            after = control(base, "GET", "/_sandbox/connections")["opened"]
            cpu, rss, procs = read_stats(stats)
            res[step] = {"wall": wall, "cpu": cpu, "rss": rss, "conns": after - before, "procs": procs}
        return res
    finally:
        sandbox.terminate()
        sandbox.wait()


# A line of a GNU ld map that places an input section: [name] address size archive(member) or object.
PLACED = re.compile(r"^\s+(?:(\S+)\s+)?0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")


def library_of(origin):
    m = re.match(r"(.*?)(?:\((.*)\))?$", origin)
    archive = os.path.basename(m.group(1))
    if archive.startswith("libkelvor"):
        return "ours: " + archive[len("lib"):-len(".a")]
    if ".ltrans" in archive:
        return "ours: link-time optimised"
    if archive.endswith(".o"):
        return "ours: main" if "main.cpp" in archive else "C runtime start files"
    if archive.startswith("libabsl_"):
        return "Abseil (libabsl_*.a)"
    return archive


# Output sections the linker fills itself rather than from input sections.
SYNTHESIZED = (".rela.dyn", ".relr.dyn", ".eh_frame_hdr", ".dynsym", ".dynstr", ".gnu.hash", ".hash",
               ".gnu.version", ".gnu.version_r", ".got", ".got.plt", ".plt", ".dynamic", ".interp")
UNLOADED = (".debug", ".comment", ".note.gnu.build-id", ".gnu_debug", ".symtab", ".strtab", ".shstrtab")


def size_breakdown(map_path):
    """Bytes of loaded sections per input library, from the linker's map file (sections it kept)."""
    sizes = collections.Counter()
    section = None
    pending = False
    with open(map_path, errors="replace") as f:
        lines = iter(f)
        for line in lines:
            if line.startswith("Linker script and memory map"):
                break
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("/DISCARD/"):
                break
            if line and not line[0].isspace():
                section = line.split()[0]
                m = re.match(r"^\S+\s+0x[0-9a-f]+\s+0x([0-9a-f]+)", line)
                if section in SYNTHESIZED and m:
                    sizes["linker: " + section] += int(m.group(1), 16)
                continue
            if section is None or section in SYNTHESIZED or section.startswith(UNLOADED):
                continue
            if re.match(r"^ \S+$", line):  # an input section name on its own line
                pending = True
                continue
            m = PLACED.match(line)
            if m and (m.group(1) or pending) and not m.group(4).startswith(("*", "0x")):
                if int(m.group(3), 16):
                    sizes[library_of(m.group(4).strip())] += int(m.group(3), 16)
            pending = False
    return sizes


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--provider", required=True, help="our release binary (build-release/...) or release zip")
    ap.add_argument("--map", help="the linker map of --provider (default: <binary>.map when it exists)")
    ap.add_argument("--peer", help="another provider binary serving kelvor_channel, for side-by-side ratios")
    ap.add_argument("--sandbox", required=True)
    ap.add_argument("--terraform", required=True)
    ap.add_argument("--n", type=int, default=50, help="channels applied, refreshed and destroyed")
    ap.add_argument("--parallelism", default="10,50", help="comma-separated -parallelism values")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--starts", type=int, default=30, help="start-to-handshake runs per binary")
    ap.add_argument("--json", help="also write the medians and ratios to this file")
    a = ap.parse_args()

    root = tempfile.mkdtemp(prefix="kelvor-bench-")
    try:
        provs = {"ours": release_binary(a.provider, root, "ours")}
        if a.peer:
            provs["peer"] = release_binary(a.peer, root, "peer")
        cert = client_certificate(root)
        start = handshake_times(provs, cert, a.starts)
        start_plain = handshake_times(provs, "", a.starts)
        at_rest = {k: resident_at_rest(v, cert) for k, v in provs.items()}
        pars = [int(p) for p in a.parallelism.split(",")]
        runs = {(k, p): [] for k in provs for p in pars}
        for _ in range(a.rounds):
            for p in pars:
                for k, binary in provs.items():
                    runs[(k, p)].append(run_provider(a, k, binary, p, root))
        sizes = {k: os.path.getsize(v) for k, v in provs.items()}
    finally:
        shutil.rmtree(root, ignore_errors=True)

    out = {"n": a.n, "rounds": a.rounds, "terraform": a.terraform, "start_s": start,
           "start_plain_s": start_plain, "rss_after_handshake_kib": {k: dict(v) for k, v in at_rest.items()},
           "size_bytes": sizes}
    names = list(provs)
    print(f"N={a.n} rounds={a.rounds} terraform={a.terraform}")
    print(f"{'figure':34}" + "".join(f"{k:>12}" for k in names) + ("    ours/peer" if a.peer else ""))

    def row(label, values, fmt):
        text = f"{label:34}" + "".join(f"{fmt.format(values[k]):>12}" for k in names)
        if a.peer:
            text += f"{values['ours'] / values['peer'] if values['peer'] else float('nan'):13.3f}"
        print(text)

    row("start to handshake ms", {k: v * 1000 for k, v in start.items()}, "{:.2f}")
    row("  same, plain text (no TLS) ms", {k: v * 1000 for k, v in start_plain.items()}, "{:.2f}")
    row("rss after handshake KiB", {k: sum(v.values()) for k, v in at_rest.items()}, "{:.0f}")
    for kind in sorted(set().union(*at_rest.values())):
        row(f"  {kind}", {k: v[kind] for k, v in at_rest.items()}, "{:.0f}")
    for p in pars:
        for step in STEPS:
            for field, label, fmt in [("wall", "wall s", "{:.2f}"), ("cpu", "provider cpu s", "{:.3f}"),
                                      ("rss", "peak rss KiB", "{:.0f}"), ("conns", "connections", "{:.0f}"),
                                      ("procs", "provider processes", "{:.0f}")]:
                values = {k: statistics.median(r[step][field] for r in runs[(k, p)]) for k in names}
                out[f"p{p}_{step}_{field}"] = values
                row(f"p{p} {step} {label}", values, fmt)
    row("stripped binary bytes", sizes, "{:.0f}")

    map_path = a.map or (a.provider + ".map")
    if not a.provider.endswith(".zip") and os.path.exists(map_path):
        breakdown = size_breakdown(map_path)
        total = sum(breakdown.values())
        print(f"\nloaded bytes by library (linker map, {total} bytes in all):")
        for lib, size in breakdown.most_common():
            print(f"  {lib:40} {size:>10} {100 * size / total:6.1f}%")
        out["size_by_library"] = dict(breakdown)
    if a.json:
        with open(a.json, "w") as fh:
            json.dump(out, fh, indent=1)


if __name__ == "__main__":
    main()
