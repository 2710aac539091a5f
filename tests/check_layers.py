#!/usr/bin/env python3
"""Fails when code includes a layer it may not use, when a link line of src/CMakeLists.txt names an
area library itself, or when code outside src/platform/ calls Linux's own interfaces.

Usage: check_layers.py <source root>

What each folder may use is in src/layers.txt, which src/CMakeLists.txt reads for its link lines.
Every .h/.cpp of the tree is read (the build folders aside), with comments removed and lines
joined where they end in a backslash. An include is resolved as the compiler would: a quoted name
first beside the including file, then under src/; angle names under src/. One that lands in an
area the folder does not reach is a fault; so is an include the check cannot read (a macro).
"""
import os
import pathlib
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")
SKIPPED_TOPS = ("build", ".git", ".cache")

# Linux's own interfaces: calls, flags and files that a Mac does not have (or has in another
# form), and the glibc extensions. Only src/platform/ may name them (src/layers.txt: linux-free).
LINUX_WORDS = [
    # descriptors and events
    "eventfd", "eventfd_read", "eventfd_write", "EFD_NONBLOCK", "EFD_CLOEXEC", "EFD_SEMAPHORE",
    "epoll_create", "epoll_create1", "epoll_ctl", "epoll_wait", "epoll_pwait", "EPOLLIN", "EPOLLOUT",
    "inotify_init", "inotify_init1", "inotify_add_watch", "inotify_rm_watch", "IN_CLOEXEC",
    "signalfd", "timerfd_create", "timerfd_settime", "memfd_create", "pidfd_open", "pidfd_send_signal",
    "pipe2", "dup3", "accept4", "close_range", "O_PATH", "O_TMPFILE", "POLLRDHUP", "EPOLLRDHUP",
    "F_SETPIPE_SZ", "F_GETPIPE_SZ", "splice", "tee", "vmsplice", "sendfile", "copy_file_range",
    "statx", "renameat2", "fallocate",
    # sockets
    "MSG_NOSIGNAL", "SOCK_CLOEXEC", "SOCK_NONBLOCK", "SO_PEERCRED", "SO_PEERSEC", "ucred",
    "netlink", "NETLINK_SOCK_DIAG", "AF_NETLINK",
    # processes and threads
    "prctl", "PR_SET_PDEATHSIG", "PR_SET_NAME", "gettid", "syscall", "pthread_setname_np",
    "pthread_getname_np", "pthread_setaffinity_np", "pthread_getattr_np", "sched_getaffinity",
    "sched_setaffinity", "sched_getcpu", "clone", "clone3", "unshare", "setns", "ptrace",
    "program_invocation_name", "program_invocation_short_name", "getauxval",
    # memory and the C library's extensions
    "mallopt", "malloc_trim", "malloc_usable_size", "malloc_info", "mallinfo", "mallinfo2",
    "mremap", "MAP_POPULATE", "MADV_DONTDUMP", "get_nprocs", "sysinfo", "secure_getenv",
    "strchrnul", "canonicalize_file_name", "getrandom", "backtrace", "__GLIBC__", "__linux__",
    # the processor's features
    "__builtin_cpu_init", "__builtin_cpu_supports", "__builtin_cpu_is", "__cpuid", "__cpuid_count",
    "cpuid",
    # users, the system log, the PDF library the platform loads
    "getpwuid", "getpwuid_r", "getpwnam", "getpwnam_r", "syslog", "openlog", "poppler",
    # clocks
    "CLOCK_BOOTTIME", "CLOCK_MONOTONIC_RAW", "CLOCK_MONOTONIC_COARSE",
]
# Headers of Linux's own (and the kernel's) interfaces.
LINUX_HEADERS = re.compile(
    r"^(linux/|asm/|sys/(epoll|eventfd|inotify|signalfd|timerfd|prctl|sysinfo|sendfile|fanotify|"
    r"syscall|auxv|xattr)\.h$|malloc\.h$|cpuid\.h$|syslog\.h$|pwd\.h$|poppler)")
# Linux's own file systems, as a path in text ("/proc" as a folder, not the end of "platform/proc").
LINUX_PATHS = re.compile(r"(?<![\w.])/(proc|sys)(/|\b(?!\w))|/dev/shm\b|/run/user\b")
# A state file parsed: asked of the snapshot's raw files by name.
STATE_READ = re.compile(r'(?:\.file|\bfiles\s*\.\s*(?:find|at))\s*\(\s*"([a-z_]+\.json)"|\bfiles\s*\[\s*"([a-z_]+\.json)"')
LINUX_WORD = re.compile(r"\b(" + "|".join(sorted(set(LINUX_WORDS), key=len, reverse=True)) + r")\b")

# Comments, and the literals a comment marker may sit in (kept): raw strings, strings, characters.
LEXEMES = re.compile(
    r'(?P<raw>R"(?P<delim>[^()\\\s]{0,16})\((?:.|\n)*?\)(?P=delim)")'
    r'|(?P<string>"(?:\\.|[^"\\\n])*")'
    r"|(?P<char>'(?:\\.|[^'\\\n])*')"
    r"|(?P<line>//[^\n]*)"
    r"|(?P<block>/\*(?:.|\n)*?\*/)")
DIRECTIVE = re.compile(r"^[ \t]*#[ \t]*(?:include|include_next|import)\b[ \t]*(?P<rest>[^\n]*)", re.MULTILINE)
MODULE_IMPORT = re.compile(r"^[ \t]*(?:export[ \t]+)?import[ \t]*(?P<rest>[<\"][^\n]*)", re.MULTILINE)
HAS_INCLUDE = re.compile(r"__has_include(?:_next)?\s*\(\s*(?P<rest>[<\"][^)\n]*)")


class Rules:
    """src/layers.txt: the uses of each area, the folders outside src/, and who may name Linux."""

    def __init__(self, text):
        self.uses, self.folders, self.linux_free, self.exceptions = {}, {}, [], {}
        for number, raw in enumerate(text.splitlines(), 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            kind, _, rest = line.partition(" ")
            if kind == "area":
                name, _, used = rest.partition(":")
                self.uses[name.strip()] = used.split()
            elif kind == "folder":
                name, _, used = rest.partition(":")
                self.folders[name.strip()] = used.split()
            elif kind == "linux-free:":
                self.linux_free = rest.split()
            elif kind == "linux-exception":
                words, _, reason = rest.partition(" -- ")
                path, *names = words.split()
                if not reason.strip() or not names:
                    raise ValueError(f"layers.txt:{number}: an exception names its words and gives its reason")
                self.exceptions.setdefault(path, set()).update(names)
            else:
                raise ValueError(f"layers.txt:{number}: unknown line: {raw}")
        for name, used in list(self.uses.items()) + list(self.folders.items()):
            for area in used:
                if area not in self.uses:
                    raise ValueError(f"layers.txt: '{name}' uses '{area}', which is no area")

    def reachable(self, used):
        seen, todo = set(), list(used)
        while todo:
            area = todo.pop()
            if area not in seen:
                seen.add(area)
                todo.extend(self.uses[area])
        return seen

    def may_name_linux(self, rel, word):
        if any(rel == free or rel.startswith(free + "/") for free in self.linux_free):
            return True
        return word in self.exceptions.get(rel, ())


def strip_comments(text):
    """The text with each comment blanked (its line breaks kept) and backslash line splices joined."""
    text = text.replace("\\\r\n", "").replace("\\\n", "")

    def blank(match):
        if match.group("line") or match.group("block"):
            return re.sub(r"[^\n]", " ", match.group(0))
        return match.group(0)

    return LEXEMES.sub(blank, text)


def includes(code):
    """(line number, the included name, quoted?) of every include; the name is None when unreadable."""
    found = []
    for pattern in (DIRECTIVE, MODULE_IMPORT, HAS_INCLUDE):
        for match in pattern.finditer(code):
            number = code.count("\n", 0, match.start()) + 1
            rest = match.group("rest").strip()
            name = re.match(r'"([^"]*)"|<([^>]*)>', rest)
            if not name:
                found.append((number, None, False))
            else:
                found.append((number, (name.group(1) or name.group(2) or "").strip(), name.group(1) is not None))
    return found


class Tree:
    def __init__(self, root):
        self.root = root
        self.src = root / "src"
        self.rules = Rules((self.src / "layers.txt").read_text(encoding="utf-8"))
        self.state_names = self.state_files()
        self.state_readers = self.state_file_readers()

    def sources(self):
        for folder, dirs, files in os.walk(self.root):
            here = pathlib.Path(folder)
            dirs[:] = sorted(d for d in dirs if not (here == self.root and d.startswith(SKIPPED_TOPS))
                             and not d.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield here / name

    def allowed(self, rel):
        """(what the file's name is, the areas it may include) or None when no rule covers it."""
        parts = rel.split("/")
        if parts[0] == "src" and len(parts) > 2:
            if parts[1] not in self.rules.uses:
                return None
            return parts[1], self.rules.reachable([parts[1]])
        if parts[:2] == ["tests", "unit"] and len(parts) > 3 and parts[2] in self.rules.uses:
            return f"tests/unit/{parts[2]}", self.rules.reachable([parts[2]]) | {"tests/support"}
        for folder, used in self.rules.folders.items():
            if rel.startswith(folder + "/"):
                return folder, self.rules.reachable(used) | ({folder} if folder == "tests/support" else set())
        return None

    def target(self, path, name, quoted):
        """The area (or tests/support) an include lands in; None for a header outside them."""
        candidates = []
        if quoted:
            beside = pathlib.Path(os.path.normpath(path.parent / name))
            if name.startswith(".") or beside.exists():
                candidates.append(beside)
        if not candidates:
            if os.path.isabs(name):
                candidates.append(pathlib.Path(os.path.normpath(name)))
            else:
                candidates.append(pathlib.Path(os.path.normpath(self.src / name)))
                if quoted and path.is_relative_to(self.root / "tests"):
                    candidates.append(pathlib.Path(os.path.normpath(self.root / "tests/support" / name)))
        for place in candidates:
            if place.is_relative_to(self.src):
                inside = place.relative_to(self.src).parts
                if len(inside) > 1 and inside[0] in self.rules.uses:
                    return inside[0]
            elif place.is_relative_to(self.root / "tests/support") and place.exists():
                return "tests/support"
        return None

    def check_file(self, path):
        rel = path.relative_to(self.root).as_posix()
        rule = self.allowed(rel)
        if rule is None:
            return [f"{rel}: no line of src/layers.txt says what this folder may include"]
        own, allowed = rule
        faults = []
        code = strip_comments(path.read_text(encoding="utf-8", errors="replace"))
        for number, name, quoted in includes(code):
            if name is None:
                faults.append(f"{rel}:{number}: an include the check cannot read (name it in quotes or angles)")
                continue
            if LINUX_HEADERS.match(name) and not self.rules.may_name_linux(rel, name):
                faults.append(f"{rel}:{number}: only src/platform/ may include <{name}>")
            landed = self.target(path, name, quoted)
            if landed is not None and landed != own and landed not in allowed:
                faults.append(f"{rel}:{number}: includes \"{name}\" ({landed}), which '{own}' may not use")
        faults.extend(self.check_state_files(path, code))
        faults.extend(self.check_state_owners(path, code))
        for number, line in enumerate(code.splitlines(), 1):
            for word in [m.group(1) for m in LINUX_WORD.finditer(line)] + [m.group(0) for m in LINUX_PATHS.finditer(line)]:
                if not self.rules.may_name_linux(rel, word):
                    faults.append(f"{rel}:{number}: only src/platform/ may use {word}: {line.strip()}")
        return faults

    def state_files(self):
        """The simulated desktop's state files ("apps.json", ...), as the platform's code names them."""
        names = set()
        for path in (self.src / "platform").rglob("*.cpp"):
            names.update(re.findall(r'"([a-z_]+\.json)"', path.read_text(encoding="utf-8", errors="replace")))
        return names

    def state_file_readers(self):
        """The platform's sources that parse each state file, by the file's name."""
        readers = {}
        for path in (self.src / "platform").rglob("*.cpp"):
            code = strip_comments(path.read_text(encoding="utf-8", errors="replace"))
            for match in STATE_READ.finditer(code):
                readers.setdefault(match.group(1) or match.group(2), set()).add(path.resolve())
        return readers

    def check_state_owners(self, path, code):
        """Inside src/platform/, each state file is parsed by one source, its owner."""
        rel = path.relative_to(self.root).as_posix()
        if not rel.startswith("src/platform/"):
            return []
        faults = []
        for number, line in enumerate(code.splitlines(), 1):
            for match in STATE_READ.finditer(line):
                name = match.group(1) or match.group(2)
                others = sorted(p.relative_to(self.root.resolve()).as_posix()
                                for p in self.state_readers.get(name, ()) if p != path.resolve())
                if others:
                    faults.append(f"{rel}:{number}: parses \"{name}\", which {others[0]} parses too; "
                                  "each state file has one owner, which the others ask")
        return faults

    def check_state_files(self, path, code):
        """Outside src/platform/, code asks the platform's owner of a state file, never reads it."""
        rel = path.relative_to(self.root).as_posix()
        if not rel.startswith("src/") or rel.startswith("src/platform/"):
            return []
        faults = []
        for number, line in enumerate(code.splitlines(), 1):
            for name in re.findall(r'"([a-z_]+\.json)"', line):
                if name in self.state_names:
                    faults.append(f"{rel}:{number}: reads the platform's state file \"{name}\"; ask its owner in src/platform/")
        return faults

    def check_links(self):
        """Link lines of src/CMakeLists.txt that name an area's library: the uses come from layers.txt."""
        faults = []
        text = strip_cmake_comments((self.src / "CMakeLists.txt").read_text(encoding="utf-8"))
        for call in re.finditer(r"\b(target_link_libraries|vantle_area)\s*\(([^)]*)\)", text):
            words = call.group(2).split()
            for word in words[1:]:
                area = re.fullmatch(r"vantle_(\w+)", word)
                if area and area.group(1) in self.rules.uses:
                    number = text.count("\n", 0, call.start()) + 1
                    faults.append(f"src/CMakeLists.txt:{number}: {words[0]} links {word} by hand; "
                                  "its uses belong in src/layers.txt")
        return faults

    def check(self):
        faults = self.check_links()
        for path in self.sources():
            faults.extend(self.check_file(path))
        return faults


def strip_cmake_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def check(root):
    return Tree(pathlib.Path(root).resolve()).check()


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    try:
        faults = check(root)
    except ValueError as error:
        print(error)
        return 1
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("layers: every include runs downward; Linux is named only in src/platform/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
