#!/usr/bin/env python3
"""Fails when a source file includes a layer above its own, or code outside src/platform/ knows
it runs on Linux.

Usage: check_layers.py <source root>

Each area (a folder of src/) may include its own headers and those of the areas it uses, as
src/CMakeLists.txt links them; the uses of a use count too. A unit test folder tests/unit/<area>/
may include what its area may. Includes without a folder (build_settings.h, test support) are
not checked.
"""
import pathlib
import re
import sys

# The areas each area uses directly, from the bottom up (keep in step with src/CMakeLists.txt).
USES = {
    "base": [],
    "runtime": ["base"],
    "platform": ["base"],
    "host_core": ["base", "platform"],
    "core": ["base", "runtime", "platform"],
    "permissions": ["core"],
    "controls": ["permissions"],
    "input": ["controls"],
    "personal": ["permissions"],
    "bridge": ["core", "host_core"],
    "chrome": ["controls"],
    "mac_helper": ["permissions", "controls", "input", "personal", "bridge", "chrome"],
    "browser_host": ["host_core"],
    "tools": ["platform"],
}

# Words that only the platform layer may write: the operating system's own files and services
# ("/proc" as a folder, not the start of "platform/pid_facts.h").
LINUX_ONLY = re.compile(r"/proc\b|syslog|netlink|poppler|getpwuid")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def reachable(area):
    seen, todo = {area}, list(USES[area])
    while todo:
        used = todo.pop()
        if used not in seen:
            seen.add(used)
            todo.extend(USES[used])
    return seen


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in (".h", ".cpp"))


def check(root):
    faults = []
    for top, strip in (("src", 1), ("tests/unit", 2)):
        for path in sources(root / top):
            area = path.relative_to(root).parts[strip]
            if area not in USES:
                faults.append(f"{path.relative_to(root)}: folder '{area}' is no known area")
                continue
            allowed = reachable(area)
            text = path.read_text(encoding="utf-8", errors="replace")
            for included in INCLUDE.findall(text):
                parts = included.split("/")
                if len(parts) > 1 and parts[0] in USES and parts[0] not in allowed:
                    faults.append(f"{path.relative_to(root)}: includes \"{included}\", above or beside '{area}'")
    for path in sources(root / "src"):
        if path.relative_to(root).parts[1] == "platform":
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            if LINUX_ONLY.search(line):
                faults.append(f"{path.relative_to(root)}:{number}: only src/platform/ may say this: {line.strip()}")
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("layers: every include runs downward; Linux is named only in src/platform/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
