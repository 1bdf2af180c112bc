"""docs/ is what scripts/docs.sh generates from the current provider schema, examples/ and templates/."""

import difflib
import os
import subprocess

from conftest import REPO, TOOLS, build_dir, clean_env


def tree(root):
    return {p.relative_to(root).as_posix(): p.read_text() for p in sorted(root.rglob("*")) if p.is_file()}


def test_committed_docs_are_current(provider_binary, tmp_path):
    env = clean_env(KELVOR_BUILD_DIR=str(build_dir()))
    if "KELVOR_TOOLS_CACHE" in os.environ:
        env["KELVOR_TOOLS_CACHE"] = os.environ["KELVOR_TOOLS_CACHE"]
    terraform = next((t for t in TOOLS if t.supports("query")), None)
    if terraform:
        env["KELVOR_TERRAFORM"] = terraform.path
    generated = subprocess.run([str(REPO / "scripts" / "docs.sh"), str(tmp_path / "docs")], env=env,
                               capture_output=True, text=True, timeout=900, stdin=subprocess.DEVNULL)
    assert generated.returncode == 0, generated.stderr

    fresh, committed = tree(tmp_path / "docs"), tree(REPO / "docs")
    assert sorted(fresh) == sorted(committed), "docs/ has other files than scripts/docs.sh makes"
    stale = {name: "".join(difflib.unified_diff(committed[name].splitlines(True), fresh[name].splitlines(True),
                                                f"docs/{name}", "generated"))
             for name in fresh if fresh[name] != committed[name]}
    assert not stale, "docs/ is stale; run scripts/docs.sh\n" + "\n".join(stale.values())
