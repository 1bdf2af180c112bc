"""The provider as a plugin process: started, spoken to and stopped by real Terraform and OpenTofu,
by hand in debug mode, and by hand by mistake."""

import json
import re
import signal
import subprocess

import pytest

from conftest import PROVIDER_ADDRESS, clean_env

NOT_A_PLUGIN = ("This binary is a plugin. These are not meant to be executed directly.\n"
                "Please execute the program that consumes these plugins, which will\n"
                "load any plugins automatically\n")

# Forces ConfigureProvider, which a configuration without resources or data sources never reaches.
LOOKUP = """
provider "kelvor" {}
data "kelvor_channel" "c" {
  name = "ops"
}
"""


def assert_plugins_exited_cleanly(result):
    """Every provider process the run started ended by itself with status 0 after Shutdown."""
    started = [l for l in result.log.splitlines() if "plugin started" in l]
    exits = result.plugin_exits()
    assert started and len(exits) == len(started), result.log[-3000:]
    for line in exits:
        assert "error=" not in line, line
    assert "plugin failed to exit gracefully" not in result.log


@pytest.mark.compact
def test_schema_over_mutual_tls(workspace):
    workspace.write('provider "kelvor" {}\n')
    result = workspace.run("providers", "schema", "-json")
    schemas = json.loads(result.stdout)["provider_schemas"][PROVIDER_ADDRESS]

    provider = schemas["provider"]["block"]
    assert provider["attributes"]["api_key"]["sensitive"] is True
    assert provider["attributes"]["endpoint"]["optional"] is True
    assert provider["description"].startswith("Manage Kelvor monitors, alert channels, status pages")
    # Monitors' headers carry bearer tokens.
    assert schemas["resource_schemas"]["kelvor_monitor"]["block"]["attributes"]["headers"]["sensitive"] is True
    assert sorted(schemas["resource_schemas"]) == ["kelvor_channel", "kelvor_monitor", "kelvor_server",
                                                   "kelvor_status_page"]
    assert sorted(schemas["data_source_schemas"]) == ["kelvor_channel", "kelvor_channels", "kelvor_monitor",
                                                      "kelvor_monitors", "kelvor_server", "kelvor_status_page"]

    # TLS was on: the client configured it and no connection failed on it.
    assert "configuring client automatic mTLS" in result.log
    assert "authentication handshake failed" not in result.log
    assert_plugins_exited_cleanly(result)


def test_validate_and_plan_a_provider_only_configuration(workspace):
    # An argument in the provider block makes Terraform validate the provider configuration too.
    workspace.write('provider "kelvor" {\n  endpoint = "https://kelvor.example.com"\n}\n')
    validated = workspace.validate()
    assert "Success! The configuration is valid" in validated.stdout
    assert_plugins_exited_cleanly(validated)

    planned = workspace.plan()
    assert "No changes." in planned.stdout
    assert_plugins_exited_cleanly(planned)


def test_configure_without_an_api_key_fails_clearly(workspace):
    workspace.write(LOOKUP)
    result = workspace.plan(check=False, env={"KELVOR_API_KEY": ""})
    assert result.returncode == 1
    assert "Error: Missing API key" in result.stderr
    assert "Set provider api_key or the KELVOR_API_KEY environment variable." in result.stderr
    assert_plugins_exited_cleanly(result)


def test_an_api_key_known_only_after_apply_is_refused_with_what_to_do(workspace):
    workspace.write("""
resource "terraform_data" "key" {
  input = "issued later"
}
provider "kelvor" {
  api_key = terraform_data.key.output
}
resource "kelvor_channel" "c" {
  kind   = "webhook"
  config = { url = "https://hooks.example.com/x" }
}
""")
    result = workspace.plan(check=False, env={"KELVOR_API_KEY": ""})
    assert result.returncode == 1
    text = " ".join(result.stderr.split())
    assert "Error: Unknown api_key" in text and "set KELVOR_API_KEY" in text, result.stderr
    assert_plugins_exited_cleanly(result)


def read_reattach(proc):
    """Reads the debug banner and returns the reattach text it prints."""
    lines = [proc.stdout.readline() for _ in range(6)]
    assert lines[0] == ("Provider started. To attach Terraform CLI, set the TF_REATTACH_PROVIDERS "
                        "environment variable with the following:\n")
    assert lines[1] == "\n" and lines[5] == "\n"
    prompt = re.fullmatch(r'\tCommand Prompt:\tset "TF_REATTACH_PROVIDERS=(.*)"\n', lines[3])
    assert prompt, lines[3]
    reattach = prompt.group(1)
    assert lines[2] == "\tPOSIX shell:\texport TF_REATTACH_PROVIDERS='%s'\n" % reattach.replace("'", "'\\''")
    assert lines[4] == "\tPowerShell:\t$env:TF_REATTACH_PROVIDERS='%s'\n" % reattach.replace("'", "''")
    return reattach


@pytest.mark.compact
def test_debug_mode_serves_attached_runs_until_interrupted(workspace, provider_binary):
    proc = subprocess.Popen([str(provider_binary), "-debug"], env=clean_env(), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        reattach = read_reattach(proc)
        entry = json.loads(reattach)[PROVIDER_ADDRESS]
        assert list(entry) == ["Protocol", "ProtocolVersion", "Pid", "Test", "Addr"]
        assert entry["Protocol"] == "grpc" and entry["ProtocolVersion"] == 6 and entry["Test"] is True
        assert entry["Pid"] == proc.pid
        assert entry["Addr"]["Network"] == "tcp" and entry["Addr"]["String"].startswith("127.0.0.1:")

        # Two runs against the one process: it outlives each of them.
        workspace.write(LOOKUP)
        env = {"TF_REATTACH_PROVIDERS": reattach}
        schema = workspace.run("providers", "schema", "-json", env=env)
        assert "kelvor_monitor" in json.loads(schema.stdout)["provider_schemas"][PROVIDER_ADDRESS]["resource_schemas"]
        assert "starting plugin" not in schema.log
        # The debug process has no KELVOR_API_KEY of its own; what the run's environment holds is not seen.
        planned = workspace.plan(check=False, env={**env, "KELVOR_API_KEY": "ignored"})
        assert planned.returncode == 1 and "Missing API key" in planned.stderr
        assert proc.poll() is None

        proc.send_signal(signal.SIGINT)
        assert proc.wait(timeout=60) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def run_by_hand(provider_binary, *args, **env):
    return subprocess.run([str(provider_binary), *args], env=clean_env(**env), capture_output=True, text=True,
                          timeout=30, stdin=subprocess.DEVNULL)


def test_started_by_hand_without_the_cookie(provider_binary):
    for args in [(), ("-debug=false",)]:
        result = run_by_hand(provider_binary, *args)
        assert (result.returncode, result.stdout, result.stderr) == (1, "", NOT_A_PLUGIN)


@pytest.mark.parametrize("args, status, message", [
    (["-h"], 0, ""),
    (["--help"], 0, ""),
    (["-help=1"], 0, ""),
    (["-x"], 2, "flag provided but not defined: -x\n"),
    (["--verbose=1"], 2, "flag provided but not defined: -verbose\n"),
    (["-debug=maybe"], 2, 'invalid boolean value "maybe" for -debug: parse error\n'),
    (["---debug"], 2, "bad flag syntax: ---debug\n"),
])
def test_command_line_is_read_like_go_flags(provider_binary, args, status, message):
    result = run_by_hand(provider_binary, *args)
    usage = f"Usage of {provider_binary}:\n  -debug\n    \trun with debugger support\n"
    assert (result.returncode, result.stdout, result.stderr) == (status, "", message + usage)


def test_serving_errors_are_logged_go_style(provider_binary):
    # A port range the process cannot use ends serving with an error, logged Go-style.
    result = run_by_hand(provider_binary, TF_PLUGIN_MAGIC_COOKIE=(
        "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2"), PLUGIN_MIN_PORT="9", PLUGIN_MAX_PORT="1")
    assert result.returncode == 1 and result.stdout == ""
    assert re.fullmatch(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d PLUGIN_MIN_PORT value of 9 is greater than "
                        r"PLUGIN_MAX_PORT value of 1\n", result.stderr), result.stderr
