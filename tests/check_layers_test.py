#!/usr/bin/env python3
"""The layer check (check_layers.py) run on a copy of the tree with one probe written into it."""
import contextlib
import pathlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[1]
COPIED = ("src", "tests/support", "tests/unit", "tests/e2e/fixtures", "bench", "fuzz")

# (probe file, its text): each must be caught, and the fault must name the probe.
CAUGHT = [
    ("src/core/probe.cpp", '#include <chrome/chrome_install.h>\n'),
    ("src/core/probe.cpp", '#include "../bridge/bridge_socket.h"\n'),
    ("src/core/probe.cpp", '#  include   "bridge/bridge_socket.h"\n'),
    ("src/core/probe.cpp", '  #\tinclude <bridge/not_yet_written.h>\n'),
    ("src/core/probe.cpp", '/* why */ #include "bridge/bridge_socket.h"\n'),
    ("src/core/probe.cpp", '#include \\\n"bridge/bridge_socket.h"\n'),
    ("src/core/probe.cpp", '#include_next "bridge/bridge_socket.h"\n'),
    ("src/core/probe.cpp", '#import "bridge/bridge_socket.h"\n'),
    ("src/core/probe.cpp", '#if __has_include("bridge/bridge_socket.h")\n#endif\n'),
    ("src/core/probe.cpp", '#define HEADER "bridge/bridge_socket.h"\n#include HEADER\n'),
    ("src/platform/probe.cpp", '#include "core/request.h"\n'),
    ("src/runtime/probe.cpp", '#include "platform/home.h"\n'),
    ("src/core/probe.cpp", 'int f() { return inotify_init1(0); }\n'),
    ("src/core/probe.cpp", 'int f() { return epoll_create1(0); }\n'),
    ("src/core/probe.cpp", '#include <sys/epoll.h>\n'),
    ("src/core/probe.cpp", 'int f(int fd) { return accept4(fd, nullptr, nullptr, 0); }\n'),
    ("src/core/probe.cpp", 'long f(int fd) { return ::send(fd, "", 0, MSG_NOSIGNAL); }\n'),
    ("src/host_core/probe.cpp", 'bool f() { return __builtin_cpu_supports("avx2"); }\n'),
    ("src/core/probe.cpp", 'const char* f() { return "/proc/self/status"; }\n'),
    ("src/core/probe.cpp", 'void f() { malloc_trim(0); }\n'),
    ("src/runtime/main_loop_probe.cpp", 'void f() { pthread_setname_np(pthread_self(), "x"); }\n'),
    ("src/bridge/probe.cpp", 'auto f(const S& s) { return s.files.find("apps.json"); }\n'),
    ("src/platform/probe.cpp", 'auto f(const DesktopState& s) { return s.file("tap.json"); }\n'),
    ("src/platform/probe.cpp", 'auto f(const DesktopState& s) { return s.files.find("processes.json"); }\n'),
    ("src/new_area/probe.cpp", 'int f();\n'),
    ("tests/unit/core/probe_test.cpp", '#include "bridge/bridge_socket.h"\n'),
    ("tests/support/probe.h", '#include "controls/controls.h"\n'),
    ("tests/e2e/fixtures/probe.cpp", '#include "bridge/bridge_socket.h"\n'),
    ("bench/probe.cpp", '#include "tools/probe.h"\n'),
    ("fuzz/probe.cpp", 'int f() { return epoll_create1(0); }\n'),
    ("scripts/probe.cpp", 'int f();\n'),
]

# Code the check must let through.
PASSED = [
    ("src/core/probe.cpp", '#include "platform/home.h"\n#include "runtime/main_loop.h"\n#include <sys/socket.h>\n'),
    ("src/core/probe.cpp", '// epoll and /proc stay behind the platform\nint f();\n'),
    ("src/core/probe.cpp", 'const char* f() { return "platform/proc_reader.h"; }\n'),
    ("src/runtime/serial_queue.cpp", 'void f() { pthread_setname_np(pthread_self(), "x"); }\n'),
    ("src/platform/probe.cpp", 'int f() { return epoll_create1(0); }\n'),
    ("src/platform/probe.cpp", 'bool f(Desktop& d) { return d.update("apps.json", g) && files.count("tap.json"); }\n'),
    ("tests/unit/core/probe_test.cpp", '#include "temp_desktop.h"\n#include <sys/epoll.h>\n'),
    ("fuzz/probe.cpp", '#include "mac_helper/argument_stages.h"\n#include "host_core/json_scan.h"\n'),
]


class CheckLayersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.root = pathlib.Path(cls.folder.name)
        for part in COPIED:
            shutil.copytree(ROOT / part, cls.root / part)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @contextlib.contextmanager
    def written(self, rel, text, append=False):
        """The copy with `rel` written (or `text` added to it), put back as it was afterwards."""
        path = self.root / rel
        before = path.read_bytes() if path.exists() else None
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text((before.decode() if append and before else "") + text, encoding="utf-8")
        try:
            yield path
        finally:
            if before is None:
                path.unlink()
            else:
                path.write_bytes(before)

    def probe_faults(self, rel, text):
        with self.written(rel, text) as path:
            return check_layers.Tree(self.root).check_file(path)

    def test_the_tree_as_it_is_passes(self):
        self.assertEqual(check_layers.check(self.root), [])

    def test_each_probe_is_caught(self):
        for rel, text in CAUGHT:
            with self.subTest(probe=rel, text=text):
                faults = self.probe_faults(rel, text)
                self.assertTrue(any(fault.startswith(rel) for fault in faults), faults)

    def test_allowed_code_passes(self):
        for rel, text in PASSED:
            with self.subTest(probe=rel, text=text):
                self.assertEqual(self.probe_faults(rel, text), [])

    def test_a_link_line_written_by_hand_is_caught(self):
        with self.written("src/CMakeLists.txt", "target_link_libraries(vantle_core PUBLIC vantle_bridge)\n", True):
            faults = check_layers.Tree(self.root).check_links()
        self.assertTrue(any("links vantle_bridge by hand" in fault for fault in faults), faults)

    def test_a_use_in_the_list_is_a_use_for_the_check(self):
        layers = (self.root / "src/layers.txt").read_text()
        widened = layers.replace("area core: base runtime platform", "area core: base runtime platform bridge")
        self.assertNotEqual(widened, layers)
        with self.written("src/layers.txt", widened):
            self.assertEqual(self.probe_faults("src/core/probe.cpp", '#include "bridge/bridge_socket.h"\n'), [])

    def test_an_exception_without_a_reason_is_refused(self):
        with self.written("src/layers.txt", "linux-exception src/core/probe.cpp epoll_create1\n", True):
            with self.assertRaises(ValueError):
                check_layers.Tree(self.root)


if __name__ == "__main__":
    unittest.main()
