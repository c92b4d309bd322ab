#!/usr/bin/env bash
# Speed before and after a change: builds BASE (a git revision) and the working tree in Release
# with the benchmarks, runs every native benchmark binary of both in turn (base, tree, base,
# tree, ...) pinned to one core, and prints each row's median over the rounds, before and after,
# flagging any row more than 10% worse.
#
# usage: bench/compare.sh [--quick] BASE
#
# A row's figure is its same-run ratio against its anchor (the speed_vs_anchor counter of
# bench/native/ratio.h, higher is faster) where it has one, else its real time; worse means a
# lower ratio or a longer time.  Each tree runs its own benchmark sources, so a row that only one
# side has shows as new or gone.
#
# Environment:
#   ZURO_COMPARE_FILTER    regular expression of the benchmark rows to run (Google Benchmark's
#                          --benchmark_filter; for the Python benchmarks, of the case names);
#                          default all
#   ZURO_COMPARE_ROUNDS    rounds of base-then-tree runs, at least 3 (default 3)
#   ZURO_COMPARE_CORE      the core every run is pinned to (default the last one)
#   ZURO_COMPARE_MIN_TIME  seconds per row and run (--benchmark_min_time); default the
#                          library's, 0.05 with --quick
#   ZURO_COMPARE_WORSE     the fraction above which a row is flagged (default 0.10)
#   ZURO_COMPARE_PYTHON    1: also the Python benchmarks (bench/python/*.py), after installing
#                          each tree's package, with PyPI bitarray, into a venv of its own
#   ZURO_COMPARE_DIR       builds, venvs and run files (default build/compare in the tree)
#   ZURO_COMPARE_JOBS      parallel build jobs (default 4)
#   ZURO_COMPARE_KEEP      1: keep BASE's checkout and build under ZURO_COMPARE_DIR, reused by the
#                          next comparison with the same revision (default: a temporary folder,
#                          removed at the end)
#
# --quick: rows run for ZURO_COMPARE_MIN_TIME (0.05 s unless set) and the Python benchmarks with
# --repeat 3.  A filter on top, e.g. ZURO_COMPARE_FILTER='ToStr|Decimal', makes a run of a
# minute or two.
set -euo pipefail

quick=0
base=""
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    -h | --help)
      sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
      exit 0
      ;;
    -*)
      echo "compare.sh: unknown option $arg (see --help)" >&2
      exit 2
      ;;
    *)
      [[ -z "$base" ]] || { echo "compare.sh: one BASE revision only" >&2; exit 2; }
      base=$arg
      ;;
  esac
done
[[ -n "$base" ]] || { echo "usage: bench/compare.sh [--quick] BASE" >&2; exit 2; }

root=$(git rev-parse --show-toplevel)
base_sha=$(git -C "$root" rev-parse --verify "$base^{commit}")
filter=${ZURO_COMPARE_FILTER:-}
rounds=${ZURO_COMPARE_ROUNDS:-3}
core=${ZURO_COMPARE_CORE:-$(($(nproc --all) - 1))}
min_time=${ZURO_COMPARE_MIN_TIME:-}
[[ $quick -eq 1 && -z "$min_time" ]] && min_time=0.05
worse=${ZURO_COMPARE_WORSE:-0.10}
python=${ZURO_COMPARE_PYTHON:-0}
dir=${ZURO_COMPARE_DIR:-$root/build/compare}
jobs=${ZURO_COMPARE_JOBS:-4}
keep=${ZURO_COMPARE_KEEP:-0}
[[ $rounds -ge 3 ]] || { echo "compare.sh: ZURO_COMPARE_ROUNDS must be at least 3" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# ---- the two trees
if [[ $keep -eq 1 ]]; then
  base_src=$dir/base-${base_sha:0:12}
else
  base_src=$(mktemp -d "${TMPDIR:-/tmp}/zuro-compare-base.XXXXXX")
  rmdir "$base_src"
fi
cleanup() {
  if [[ $keep -ne 1 && -d "$base_src" ]]; then
    git -C "$root" worktree remove --force "$base_src" >/dev/null 2>&1 || rm -rf "$base_src"
    git -C "$root" worktree prune >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT
if [[ ! -d "$base_src" ]]; then
  git -C "$root" worktree add --detach --quiet "$base_src" "$base_sha"
fi
base_build=$base_src/build/compare-bench
work_build=$dir/work-bench

build() {  # SRC BUILD LABEL
  echo "== building $3 in $2" >&2
  # A kept ZURO_COMPARE_DIR may hold a build of another checkout, which CMake refuses to reuse.
  if [[ -f "$2/CMakeCache.txt" ]] &&
    ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$(cd "$1" && pwd)" "$2/CMakeCache.txt"; then
    rm -rf "$2"
  fi
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZURO_BENCH=ON -DZURO_TESTS=OFF \
    >"$2.configure.log" 2>&1 || { cat "$2.configure.log" >&2; exit 1; }
  cmake --build "$2" -j"$jobs" >"$2.build.log" 2>&1 || { tail -40 "$2.build.log" >&2; exit 1; }
}
mkdir -p "$(dirname "$base_build")"
build "$base_src" "$base_build" "BASE ${base_sha:0:12}"
build "$root" "$work_build" "the working tree"

# Every benchmark binary: the executables named *_bench at the top of a build.
binaries() { find "$1" -maxdepth 1 -type f -perm -u+x -name '*_bench' -printf '%f\n' | sort; }
mapfile -t bins < <(sort -u <(binaries "$base_build") <(binaries "$work_build"))
[[ ${#bins[@]} -gt 0 ]] || { echo "compare.sh: no benchmark binary built" >&2; exit 1; }

runs=$dir/runs
rm -rf "$runs"
mkdir -p "$runs"
bench_args=(--benchmark_out_format=json)
[[ -n "$filter" ]] && bench_args+=("--benchmark_filter=$filter")
[[ -n "$min_time" ]] && bench_args+=("--benchmark_min_time=$min_time")

echo "== ${#bins[@]} binaries (${bins[*]}), $rounds rounds, core $core" >&2
for ((r = 1; r <= rounds; ++r)); do
  for side in base work; do
    build_dir=$base_build
    [[ $side == work ]] && build_dir=$work_build
    for b in "${bins[@]}"; do
      [[ -x "$build_dir/$b" ]] || continue
      echo "   round $r, $side: $b" >&2
      taskset -c "$core" "$build_dir/$b" "${bench_args[@]}" \
        --benchmark_out="$runs/$side.$b.$r.json" >/dev/null 2>"$runs/$side.$b.$r.err" ||
        { cat "$runs/$side.$b.$r.err" >&2; exit 1; }
    done
  done
done

# ---- the Python benchmarks, each tree's package in its own venv
if [[ $python -eq 1 ]]; then
  venv() {  # SRC VENV
    if [[ ! -x "$2/bin/python" ]]; then
      python3 -m venv "$2"
      "$2/bin/python" -m pip install --quiet bitarray
    fi
    echo "== installing the package of $1 into $2" >&2
    CMAKE_BUILD_PARALLEL_LEVEL=$jobs "$2/bin/python" -m pip install --quiet --force-reinstall \
      --no-deps "$1" >"$2.pip.log" 2>&1 || { tail -40 "$2.pip.log" >&2; exit 1; }
  }
  venv "$base_src" "$dir/venv-base"
  venv "$root" "$dir/venv-work"
  py_args=()
  [[ $quick -eq 1 ]] && py_args+=(--repeat 3)
  for ((r = 1; r <= rounds; ++r)); do
    for side in base work; do
      src=$base_src
      [[ $side == work ]] && src=$root
      for script in "$src"/bench/python/*.py; do
        name=$(basename "$script" .py)
        echo "   round $r, $side: $name.py" >&2
        # From a scratch folder, so that the venv's package is the one imported.
        (cd "$runs" && taskset -c "$core" "$dir/venv-$side/bin/python" "$script" "${py_args[@]}") \
          >"$runs/$side.$name.$r.txt" 2>"$runs/$side.$name.$r.err" || true
      done
    done
  done
fi

# ---- the table
python3 - "$runs" "$worse" "$filter" "${base_sha:0:12}" <<'EOF'
import json, pathlib, re, statistics, sys

runs, worse, name_filter, base = pathlib.Path(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4]
to_ns = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# (side, row) -> [figures over the rounds]; row -> "speed" (higher is better) or "time"/"cost"
figures, kinds, order = {}, {}, []

def add(side, row, kind, value):
    if row not in kinds:
        order.append(row)
    kinds[row] = kind
    figures.setdefault((side, row), []).append(value)

for f in sorted(runs.glob("*.json")):
    side, binary = f.name.split(".")[:2]
    for b in json.loads(f.read_text()).get("benchmarks", []):
        if b.get("run_type") == "aggregate" or "error_occurred" in b:
            continue
        row = f"{binary}: {b['name']}"
        if "speed_vs_anchor" in b:
            add(side, row, "speed", float(b["speed_vs_anchor"]))
        else:
            add(side, row, "time", float(b["real_time"]) * to_ns[b.get("time_unit", "ns")])

# Python rows: "case  ours ms  anchor ms  ratio  goal  ok|MISSED", the ratio ours / anchor.
line = re.compile(r"^(.*?\S)\s+([\d.]+)ms\s+([\d.]+)ms\s+([\d.]+)\s+([\d.]+)\s+(ok|MISSED)\s*$")
for f in sorted(runs.glob("*.txt")):
    side, script = f.name.split(".")[:2]
    for text in f.read_text().splitlines():
        m = line.match(text)
        if m and (not name_filter or re.search(name_filter, m.group(1))):
            add(side, f"{script}.py: {m.group(1)}", "cost", float(m.group(4)))

def shown(kind, v):
    if v is None:
        return "-"
    if kind == "time":
        for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
            if v >= scale:
                return f"{v / scale:.3f} {unit}"
        return f"{v:.1f} ns"
    return f"{v:.3f}x" if kind == "speed" else f"{v:.3f}"

width = max([len(r) for r in order] + [10])
print(f"\nBASE {base} against the working tree: medians of the rounds; speed rows are the")
print("same-run ratio to their anchor (higher is faster), time rows the row's real time, cost")
print("rows (Python) ours / anchor (lower is faster).\n")
print(f"{'row':{width}}  {'kind':5}  {'before':>12}  {'after':>12}  {'after/before':>12}")
flagged = 0
for row in order:
    kind = kinds[row]
    b = figures.get(("base", row))
    a = figures.get(("work", row))
    before = statistics.median(b) if b else None
    after = statistics.median(a) if a else None
    change, flag = "-", "new" if before is None else "gone" if after is None else ""
    if before and after:
        change = f"{after / before:.3f}"
        cost = before / after if kind == "speed" else after / before
        if cost > 1 + worse:
            flag = "WORSE"
            flagged += 1
    print(f"{row:{width}}  {kind:5}  {shown(kind, before):>12}  {shown(kind, after):>12}  "
          f"{change:>12}  {flag}")
print(f"\n{len(order)} rows, {flagged} more than {worse:.0%} worse")
EOF
