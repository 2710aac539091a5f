#!/usr/bin/env python3
"""Writes src/mac_helper/idle_code.order: the code sections the helper runs from its start to its
first answers and its shut-down. The helper's link places them together (src/CMakeLists.txt), so
an idle helper keeps few pages of its program in memory (the kernel maps code in 64 KiB windows
around each page touched; spread over the whole program, start-up touched most of them).

Usage: scripts/order_idle_code.py [BUILD_DIR]     (default build/dev; needs valgrind)

Runs BUILD_DIR/bin/vantle-mac-helper under callgrind in a private home, as the benchmarks start
it: an unreadable line, an unknown operation, then end of input. Run it again after changing
what the helper does at start-up: a stale list costs memory, never correctness.
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from common import Helper  # noqa: E402

OUT = os.path.join(ROOT, "src", "mac_helper", "idle_code.order")
# Complete-object and base-object constructors and destructors are one function under two names.
ALIASES = (("C1E", "C2E"), ("C2E", "C1E"), ("D1E", "D2E"), ("D2E", "D1E"))


def run_functions(helper, profile):
    """The helper's own functions that ran, by their mangled names."""
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile, "--demangle=no",
           "--compress-strings=no", "--compress-pos=no", helper]
    with Helper(cmd=cmd) as process:
        for line in (b"{}\n", b'{"id":"a","op":"no.such","args":{}}\n'):
            process.send_raw(line)
            if process.read_line(timeout=120) is None:
                sys.exit("the helper ended early")
        process.close_input()
        process.wait(timeout=120)
    names, obj, called_obj = set(), None, None
    with open(profile) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key == "ob":
                obj = value
            elif key == "cob":
                called_obj = value
            elif key in ("fn", "cfn"):
                owner = (called_obj or obj) if key == "cfn" else obj
                if key == "cfn":
                    called_obj = None
                if owner and os.path.basename(owner) == "vantle-mac-helper":
                    names.add(re.sub(r"'\d+$", "", value))  # callgrind's mark of a recursion level
    return {n for n in names if n and not n.startswith(("(", "0x"))}


def sections(names):
    out = set()
    for name in names:
        for variant in {name, *(name.replace(a, b) for a, b in ALIASES if a in name)}:
            # Static initialisers and main go to .text.startup; everything else to .text.<name>.
            startup = variant.startswith("_GLOBAL__sub_I_") or variant == "main"
            out.add((".text.startup." if startup else ".text.") + variant)
    return sorted(out)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "dev")
    helper = os.path.join(os.path.abspath(build), "bin", "vantle-mac-helper")
    with tempfile.TemporaryDirectory(prefix="vantle-order-") as scratch:
        names = run_functions(helper, os.path.join(scratch, "callgrind.out"))
    with open(OUT, "w") as f:
        f.write("".join(line + "\n" for line in sections(names)))
    print("%s: %d functions" % (os.path.relpath(OUT, ROOT), len(names)))


if __name__ == "__main__":
    main()
