"""The helper's memory as the kernel reports it, found below the process a benchmark started (the
started process itself once it has become the helper, or one of its children)."""
import os


def helper_kib(root, field):
    """`field` of /proc/<pid>/status ("VmRSS", "VmHWM") of the helper below `root`, in KiB; 0 if none."""
    for pid in sorted(_below(root)):
        try:
            with open("/proc/%d/status" % pid) as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        if status.get("Name", "").strip().startswith("vantle-mac-hel"):
            return int(status[field].split()[0])
    return 0


def _below(root):
    found = {root}
    for _ in range(3):
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        parent = int(f.read().rsplit(")", 1)[1].split()[1])
                except (OSError, ValueError, IndexError):
                    continue
                if parent in found:
                    found.add(int(entry))
    return found
