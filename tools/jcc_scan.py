#!/usr/bin/env python3
"""Lists the loop branches of a binary that the JCC erratum's microcode keeps out of the µop cache.

On Skylake-derived cores with that microcode, a jump (conditional or not, jrcxz included), or a
macro-fused compare-and-jump, that crosses or ends on a 32-byte boundary is decoded afresh each
time: a loop holding one runs from the legacy decoders.  This prints every such branch inside a
loop (from a backward branch's target to the branch) of the functions whose demangled names match
PATTERN (default: all of zuro's, the C entry points bit_array_* included, since their inlined
loops are as exposed), one line each: function, the innermost loop around the branch (its start
and length), the branch's address.

usage: tools/jcc_scan.py BINARY [PATTERN]
"""
import re
import subprocess
import sys

# Skylake fuses these with a following jcc; inc/dec not with the carry conditions, cmp/add/sub
# not with the sign, parity and overflow ones.
FUSE_ALL = {"test", "and"}
FUSE_ARITH = {"cmp", "add", "sub"}
FUSE_INCDEC = {"inc", "dec"}
NO_ARITH = {"js", "jns", "jp", "jnp", "jpe", "jpo", "jo", "jno"}
NO_INCDEC = {"jb", "jae", "ja", "jbe", "jc", "jnc", "jnb", "jnae", "jna", "jnbe"}


def base(op):
    # Drop an AT&T size suffix (cmpq, decl) when the rest is a fusing mnemonic.
    for m in FUSE_ALL | FUSE_ARITH | FUSE_INCDEC:
        if op == m or (op[:-1] == m and op[-1] in "bwlq"):
            return m
    return op


def fuses(prev, jcc):
    op, args = base(prev[2]), prev[3]
    if "%rip" in args or ("$" in args and "(" in args):
        return False
    if op in FUSE_ALL:
        return True
    if op in FUSE_ARITH:
        return jcc not in NO_ARITH
    if op in FUSE_INCDEC:
        return jcc not in NO_INCDEC
    return False


def functions(binary):
    out = subprocess.run(["objdump", "-d", "--no-show-raw-insn", "-C", binary],
                         capture_output=True, text=True, check=True).stdout
    fn, ins = None, []
    for line in out.splitlines():
        m = re.match(r"^([0-9a-f]+) <(.*)>:$", line)
        if m:
            if fn:
                yield fn, ins
            fn, ins = m.group(2), []
            continue
        m = re.match(r"^\s+([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if m and fn:
            ins.append((int(m.group(1), 16), m.group(2), m.group(2), m.group(3)))
    if fn:
        yield fn, ins


def is_branch(op):
    return op.startswith("j") or op.startswith("call") or op.startswith("ret")


def scan(binary, pattern):
    for fn, ins in functions(binary):
        if not re.search(pattern, fn):
            continue
        name = re.sub(r"\(.*", "", fn.replace("(anonymous namespace)", "anon"))
        if fn.startswith(("void ", "bool ", "unsigned ", "int ", "long ")):
            name = name.split(" ", 1)[1] if " " in name else name
        ends = [ins[i + 1][0] for i in range(len(ins) - 1)]
        bad = {}
        for i in range(len(ins) - 1):
            a, op = ins[i][0], ins[i][1]
            if not is_branch(op):
                continue
            start, end = a, ends[i]
            if op.startswith("j") and op not in ("jmp", "jrcxz", "jecxz") and i > 0:
                if fuses(ins[i - 1], op):
                    start = ins[i - 1][0]
            if end % 32 == 0 or start // 32 != (end - 1) // 32:
                bad[a] = start
        loops = []
        for i in range(len(ins) - 1):
            a, op, args = ins[i][0], ins[i][1], ins[i][3]
            t = re.match(r"([0-9a-f]+) <", args)
            # A backward jump out of the function (a tail call) closes no loop.
            if op.startswith("j") and t and ins[0][0] <= int(t.group(1), 16) <= a:
                loops.append((int(t.group(1), 16), a))
        # Each branch with the innermost loop around it: the shorter the loop, the more the
        # branch costs it.
        for a in sorted(bad):
            around = [(hi - lo, lo) for lo, hi in loops if lo <= a <= hi]
            if around:
                size, lo = min(around)
                yield name, lo, a, size


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) > 1 else 2
    pattern = sys.argv[2] if len(sys.argv) > 2 else r"zuro::|^bit_array_"
    found = False
    for name, lo, a, size in scan(sys.argv[1], pattern):
        print(f"{name}  loop {lo:#x} ({size} bytes)  branch {a:#x}")
        found = True
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
