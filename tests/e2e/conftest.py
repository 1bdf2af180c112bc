"""Fixtures for driving the built provider with real Terraform and OpenTofu binaries.

Binaries come from KELVOR_TERRAFORM and KELVOR_TOFU, the newest Terraform (resource identity, list
resources, `terraform query`) from KELVOR_TERRAFORM_MODERN, and the oldest supported releases from
KELVOR_TERRAFORM_OLD and KELVOR_TOFU_OLD (scripts/test.sh sets all five from
scripts/build-terraform.sh), else from the cache that script fills; a `terraform` on PATH is used as
one more client. Tests marked `compact` run with every binary; the others skip the old ones. A test
that needs a client feature calls `require(tool, feature)`, which skips it, with the reason, for a
binary that lacks the feature. The provider and the sandbox come from KELVOR_BUILD_DIR (default: build/).
"""

import contextlib
import dataclasses
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import urllib.request

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
PROVIDER_ADDRESS = "registry.terraform.io/kelvor/kelvor"
# The provider's version has one source, the CMake project version, which the release names its files by.
PROVIDER_VERSION = re.search(r"^project\(terraform-provider-kelvor VERSION ([0-9.]+)",
                             (REPO / "CMakeLists.txt").read_text(), re.M).group(1)
TOOLS_CACHE = pathlib.Path(os.environ.get("KELVOR_TOOLS_CACHE", pathlib.Path.home() / ".cache" / "kelvor-e2e"))

# A configuration's opening: the provider by its full address, which Terraform and OpenTofu (whose
# default registry host differs) then both resolve to the dev override.
REQUIRED_PROVIDERS = """
terraform {
  required_providers {
    kelvor = { source = "%s" }
  }
}
""" % PROVIDER_ADDRESS


# Client features newer than the protocol's base, by the first release of each client that has them.
FEATURES = {
    "write_only": {"terraform": (1, 11), "tofu": (1, 11)},
    "identity": {"terraform": (1, 12), "tofu": (1, 12)},
    "query": {"terraform": (1, 14)},
    "mock_provider": {"terraform": (1, 7), "tofu": (1, 8)},
}


@dataclasses.dataclass(frozen=True)
class Tool:
    name: str  # e.g. terraform-1.8.5
    path: str
    old: bool = False  # one of the oldest releases we support: runs the compact tests only

    @property
    def is_tofu(self):
        return self.name.startswith("tofu")

    @property
    def version(self):
        try:
            return tuple(int(part) for part in self.name.split("-", 1)[1].split(".")[:2])
        except ValueError:
            return (0, 0)

    def supports(self, feature):
        first = FEATURES[feature].get("tofu" if self.is_tofu else "terraform")
        return first is not None and self.version >= first


def require(tool, feature):
    """Skips the running test for a binary without `feature` (a key of FEATURES), saying why."""
    if not tool.supports(feature):
        first = FEATURES[feature].get("tofu" if tool.is_tofu else "terraform")
        since = f"from {'.'.join(map(str, first))} on" if first else "in no release yet"
        pytest.skip(f"{tool.name} lacks {feature} ({'OpenTofu' if tool.is_tofu else 'Terraform'} has it {since})")


def clean_env(**extra):
    """The test process's environment without anything that steers Terraform, plugins or the provider."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("TF_", "KELVOR_", "PLUGIN_", "CHECKPOINT_"))}
    env.update(CHECKPOINT_DISABLE="1", TF_IN_AUTOMATION="1")
    env.update(extra)
    return env


def _version_of(path):
    # OpenTofu may print warnings about the CLI configuration ahead of the JSON.
    out = subprocess.run([path, "version", "-json"], capture_output=True, text=True, timeout=60,
                         env=clean_env()).stdout
    try:
        return json.JSONDecoder().raw_decode(out[out.index("{"):])[0]["terraform_version"].removesuffix("-dev")
    except (ValueError, KeyError):
        return "unknown"


def _find_tools():
    candidates = [
        (os.environ.get("KELVOR_TERRAFORM") or str(TOOLS_CACHE / "terraform-1.8.5" / "terraform"), False),
        (os.environ.get("KELVOR_TOFU") or str(TOOLS_CACHE / "tofu-1.12.6" / "tofu"), False),
        (shutil.which("terraform"), False),
        (os.environ.get("KELVOR_TERRAFORM_MODERN") or str(TOOLS_CACHE / "terraform-1.16.0" / "terraform"), False),
        (os.environ.get("KELVOR_TERRAFORM_OLD") or str(TOOLS_CACHE / "terraform-1.5.7" / "terraform"), True),
        (os.environ.get("KELVOR_TOFU_OLD") or str(TOOLS_CACHE / "tofu-1.6.3" / "tofu"), True),
    ]
    tools, seen = [], set()
    for path, old in candidates:
        if not path or not os.access(path, os.X_OK):
            continue
        real = os.path.realpath(path)
        if real in seen:
            continue
        seen.add(real)
        kind = "tofu" if os.path.basename(real).startswith("tofu") else "terraform"
        tools.append(Tool(f"{kind}-{_version_of(real)}", real, old))
    return tools


TOOLS = _find_tools()


def pytest_configure(config):
    config.addinivalue_line("markers", "compact: also runs with the oldest supported Terraform and OpenTofu")


def pytest_collection_modifyitems(config, items):
    """The old binaries run only the compact tests."""
    kept, dropped = [], []
    for item in items:
        tool = item.callspec.params.get("tool") if hasattr(item, "callspec") else None
        old_only_compact = tool is not None and tool.old and item.get_closest_marker("compact") is None
        (dropped if old_only_compact else kept).append(item)
    if dropped:
        config.hook.pytest_deselected(items=dropped)
        items[:] = kept


def build_dir():
    return pathlib.Path(os.environ.get("KELVOR_BUILD_DIR", REPO / "build"))


@pytest.fixture(scope="session")
def provider_binary():
    path = build_dir() / "terraform-provider-kelvor"
    if not os.access(path, os.X_OK):
        pytest.fail(f"provider binary not built: {path} (set KELVOR_BUILD_DIR)")
    return path


@pytest.fixture(params=TOOLS or [pytest.param(None, marks=pytest.mark.skip("no Terraform or OpenTofu binary"))],
                ids=lambda t: t.name if t else "none")
def tool(request):
    return request.param


@pytest.fixture(scope="session")
def cli_config(provider_binary, tmp_path_factory):
    """A CLI configuration that loads the provider from the build directory without `init`.

    Terraform and OpenTofu read the same file and the same syntax. It is the README's: only the full
    source address is overridden, so a configuration that names the provider by its short source
    (which OpenTofu resolves under its own registry host) fails here as it would for a user."""
    return dev_overrides(tmp_path_factory.mktemp("cli"), PROVIDER_ADDRESS, provider_binary)


def dev_overrides(directory, address, binary):
    """A CLI configuration in `directory` that loads the provider `address` from `binary`'s folder."""
    path = directory / "dev.tfrc"
    path.write_text(f'provider_installation {{\n  dev_overrides {{\n    "{address}" = "{binary.parent}"\n'
                    f'  }}\n  direct {{}}\n}}\n')
    return path


@dataclasses.dataclass
class Result:
    returncode: int
    stdout: str
    stderr: str
    log: str  # TF_LOG=trace output

    def plugin_exits(self):
        return [line for line in self.log.splitlines() if "plugin process exited" in line]


class Workspace:
    """A configuration directory and the commands run in it by one Terraform or OpenTofu binary."""

    def __init__(self, tool, directory, cli_config):
        self.tool = tool
        self.dir = directory
        self.cli_config = cli_config
        self._runs = 0

    def write(self, config, name="main.tf"):
        (self.dir / name).write_text(REQUIRED_PROVIDERS + config)

    def run(self, *args, env=None, check=True, timeout=300):
        """Runs the tool with `args`; `env` adds to a clean environment (KELVOR_* included)."""
        self._runs += 1
        log_path = self.dir / f"tf-{self._runs}.log"
        full_env = clean_env(TF_CLI_CONFIG_FILE=str(self.cli_config), TF_LOG="trace", TF_LOG_PATH=str(log_path))
        if self.tool.is_tofu and self.tool.old:
            # OpenTofu 1.6's `show` rewrites registry.terraform.io providers in the state to its own
            # registry host when it has no configuration at hand (later releases do not), and then looks
            # for a provider that is not installed. This is the switch OpenTofu gives users for it.
            full_env["OPENTOFU_STATEFILE_PROVIDER_ADDRESS_TRANSLATION"] = "0"
        full_env.update(env or {})
        proc = subprocess.run([self.tool.path, *args], cwd=self.dir, env=full_env, capture_output=True,
                              text=True, timeout=timeout, stdin=subprocess.DEVNULL)
        log = log_path.read_text(errors="replace") if log_path.exists() else ""
        result = Result(proc.returncode, proc.stdout, proc.stderr, log)
        if check and proc.returncode != 0:
            raise AssertionError(f"{self.tool.name} {' '.join(args)} exited {proc.returncode}\n"
                                 f"stdout:\n{proc.stdout}\nstderr:\n{proc.stderr}")
        return result

    def validate(self, **kw):
        return self.run("validate", "-no-color", **kw)

    def plan(self, *args, **kw):
        return self.run("plan", "-no-color", "-input=false", *args, **kw)

    def apply(self, *args, **kw):
        return self.run("apply", "-no-color", "-input=false", "-auto-approve", *args, **kw)

    def destroy(self, *args, **kw):
        return self.run("destroy", "-no-color", "-input=false", "-auto-approve", *args, **kw)


@pytest.fixture
def workspace(tool, cli_config, tmp_path):
    return Workspace(tool, tmp_path, cli_config)


class Sandbox:
    """A running kelvor-sandbox with its test controls."""

    def __init__(self, url, api_key):
        self.url = url
        self.api_key = api_key

    def provider_env(self):
        env = {"KELVOR_ENDPOINT": self.url, "KELVOR_API_KEY": self.api_key}
        # The whole suite runs with bulk reads on (the default) or off: KELVOR_E2E_BULK_READS=false.
        if os.environ.get("KELVOR_E2E_BULK_READS"):
            env["KELVOR_BULK_READS"] = os.environ["KELVOR_E2E_BULK_READS"]
        return env

    def control(self, method, path, body=None):
        """Calls a test control under /_sandbox; returns the decoded answer (None when empty)."""
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"{self.url}/_sandbox{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=30) as resp:
            text = resp.read()
        return json.loads(text) if text else None

    def journal(self):
        """Every API request since the start, oldest first: method, path, headers, body, status."""
        return self.control("GET", "/journal")


@contextlib.contextmanager
def running_sandbox(*flags):
    """A kelvor-sandbox started with its test controls and `flags`, stopped on leaving."""
    binary = build_dir() / "tools" / "kelvor-sandbox" / "kelvor-sandbox"
    if not os.access(binary, os.X_OK):
        pytest.fail(f"sandbox not built: {binary} (set KELVOR_BUILD_DIR)")
    api_key = "e2e-test-key"
    proc = subprocess.Popen([str(binary), "--listen", "127.0.0.1:0", "--test-controls", *flags],
                            env=clean_env(KELVOR_API_KEY=api_key), stdout=subprocess.PIPE, text=True)
    try:
        url = proc.stdout.readline().strip()
        if not url.startswith("http://"):
            pytest.fail(f"sandbox did not start: {url!r}")
        yield Sandbox(url, api_key)
    finally:
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


@pytest.fixture
def sandbox():
    with running_sandbox() as running:
        yield running
