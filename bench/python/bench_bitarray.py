"""Speed of zuro._ba at the Python level, each figure a ratio against a built-in type doing the
same work in the same run.

    python3 bench/python/bench_bitarray.py [--repeat N] [--check]

Each pair of timings is taken alternately, best of --repeat, so that drift of a shared machine
hits both sides.  --check exits with status 1 when a ratio misses its goal.
"""
import argparse
import random
import sys
import timeit

from zuro._ba import bitarray, bitarray_factory

LOOP_N = 10 ** 6
TEXT_BITS = 10 ** 7
FACTORY_N = 10 ** 6


def best_pair(ours, anchor, namespace, number, repeat):
    t_ours, t_anchor = float("inf"), float("inf")
    for _ in range(repeat):
        t_ours = min(t_ours, timeit.timeit(ours, globals=namespace, number=number) / number)
        t_anchor = min(t_anchor, timeit.timeit(anchor, globals=namespace, number=number) / number)
    return t_ours, t_anchor


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    rng = random.Random(1)
    bools = [rng.random() < 0.5 for _ in range(FACTORY_N)]
    text_array = bitarray_factory([rng.random() < 0.5 for _ in range(TEXT_BITS)])
    ns = {
        "b": bitarray(LOOP_N), "y": bytearray(LOOP_N), "positions": range(LOOP_N),
        "text_array": text_array, "ascii": str(text_array).encode("ascii"),
        "bools": bools, "bitarray_factory": bitarray_factory,
    }
    cases = [
        # name, ours, anchor, goal (ours / anchor at most), loops per timing
        ("b[i] read, 10^6 indices", "for i in positions: b[i]",
         "for i in positions: y[i]", 1.1, 1),
        ("b[i] = True, 10^6 indices", "for i in positions: b[i] = True",
         "for i in positions: y[i] = True", 1.1, 1),
        ("str(b), 10^7 bits vs ASCII decode", "str(text_array)",
         "ascii.decode('ascii')", 1.0, 5),
        ("bitarray_factory(list of 10^6 bools) vs bytearray(list)", "bitarray_factory(bools)",
         "bytearray(bools)", 1.5, 3),
    ]
    missed = 0
    print(f"{'case':58} {'ours':>10} {'anchor':>10} {'ratio':>7} {'goal':>6}")
    for name, ours, anchor, goal, number in cases:
        t_ours, t_anchor = best_pair(ours, anchor, ns, number, args.repeat)
        ratio = t_ours / t_anchor
        ok = ratio <= goal
        missed += not ok
        print(f"{name:58} {t_ours * 1e3:8.3f}ms {t_anchor * 1e3:8.3f}ms {ratio:7.3f} "
              f"{goal:6.2f} {'ok' if ok else 'MISSED'}")
    return 1 if args.check and missed else 0


if __name__ == "__main__":
    sys.exit(main())
