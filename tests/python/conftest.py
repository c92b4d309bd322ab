import os
import subprocess
import sys
import textwrap
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]


def _import_built_module():
    try:
        from zuro import _ba
    except ImportError:
        # `python -m pytest` run from the repository root puts the source tree, which holds no
        # built module, ahead of the installed package.
        sys.path[:] = [p for p in sys.path if Path(p or os.curdir).resolve() != REPO_ROOT]
        for name in [m for m in sys.modules if m == "zuro" or m.startswith("zuro.")]:
            del sys.modules[name]
        from zuro import _ba
    return _ba


_ba = _import_built_module()

# The directory holding the installed (or freshly built) package, for child interpreters.
PACKAGE_PARENT = str(Path(_ba.__file__).resolve().parent.parent)


def run_python(code, *args, check=True):
    """Runs `code` in a fresh interpreter that imports the same zuro package; returns the
    completed process (stdout and stderr as text)."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        p for p in (PACKAGE_PARENT, env.get("PYTHONPATH")) if p)
    proc = subprocess.run(
        [sys.executable, *args, "-c", textwrap.dedent(code)],
        capture_output=True, text=True, env=env, cwd=PACKAGE_PARENT,
        timeout=120)
    if check and proc.returncode != 0:
        raise AssertionError(
            f"child failed ({proc.returncode})\n--- stdout\n{proc.stdout}\n--- stderr\n{proc.stderr}")
    return proc
