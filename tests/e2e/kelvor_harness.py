"""One Terraform or OpenTofu working directory wired to one sandbox, for the resource tests.

Import the `kelvor` fixture into a test module: `from kelvor_harness import kelvor  # noqa: F401`.
"""

import json
import urllib.request

import pytest


class Kelvor:
    def __init__(self, workspace, sandbox):
        self.ws = workspace
        self.sandbox = sandbox
        self.tool = workspace.tool

    # Terraform side.

    def write(self, config):
        self.ws.write('provider "kelvor" {}\n' + config)

    def run(self, *args, check=True):
        return self.ws.run(*args, env=self.sandbox.provider_env(), check=check)

    def apply(self, *args, check=True):
        return self.ws.apply(*args, env=self.sandbox.provider_env(), check=check)

    def destroy(self, *args, check=True):
        return self.ws.destroy(*args, env=self.sandbox.provider_env(), check=check)

    def plan(self, *args, check=True):
        return self.ws.plan(*args, env=self.sandbox.provider_env(), check=check)

    def plan_exit_code(self, *args):
        """0: no changes, 2: changes; a failed plan fails the test."""
        result = self.plan("-detailed-exitcode", *args, check=False)
        assert result.returncode in (0, 2), f"plan failed:\n{result.stdout}\n{result.stderr}"
        return result.returncode

    def plan_json(self, *args):
        self.plan("-out=tfplan", *args)
        return json.loads(self.run("show", "-json", "tfplan").stdout)

    def changes(self, *args):
        """Address -> planned actions, for resources that change."""
        plan = self.plan_json(*args)
        return {c["address"]: c["change"]["actions"] for c in plan.get("resource_changes", [])
                if c["change"]["actions"] != ["no-op"] and c["change"]["actions"] != ["read"]}

    def state(self):
        """Address -> attribute values."""
        shown = json.loads(self.run("show", "-json").stdout)
        resources = shown.get("values", {}).get("root_module", {}).get("resources", [])
        return {r["address"]: r["values"] for r in resources}

    def output(self, name):
        return json.loads(self.run("output", "-json", name).stdout)

    # Service side.

    def api(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"{self.sandbox.url}/api/v1{path}", data=data, method=method,
                                     headers={"Authorization": "Bearer " + self.sandbox.api_key,
                                              "Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=30) as resp:
            text = resp.read()
        return json.loads(text) if text else None

    def requests(self, method=None, path=None):
        """The journal's entries (method, path, headers, body, status), optionally filtered."""
        return [e for e in self.sandbox.journal()
                if (method is None or e["method"] == method) and (path is None or e["path"] == path)]

    def fault(self, **fault):
        """Queues a fault for the next matching requests: method, path (glob), times, status, body, ..."""
        self.sandbox.control("POST", "/faults", fault)

    def delete_behind_terraforms_back(self, collection, object_id):
        self.sandbox.control("DELETE", f"/objects/{collection}/{object_id}")


@pytest.fixture
def kelvor(workspace, sandbox):
    return Kelvor(workspace, sandbox)
