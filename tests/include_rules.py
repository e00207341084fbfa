#!/usr/bin/env python3
"""Fails when a file includes a header that its folder may not include.

The rules are those of ARCHITECTURE.md. Production code includes its own
layer and the layers it stands on directly, and never test support. A unit
test (*_test.cc) and test support (a testing/ folder) may include their own
layer, every layer below it, and the testing/ folders of those. The
end-to-end tests, the fuzz targets and the benchmarks may include anything.
"""
import pathlib
import re
import sys

# What the production code of a layer may include.
DIRECT = {
    "platform": {"platform"},
    "services": {"services", "platform"},
    "batch": {"batch", "services"},
    "tools": {"tools", "platform"},
    "program": {"program", "batch", "services", "tools"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def below(layer):
    """The layer and every layer under it."""
    found = {layer}
    for other in DIRECT[layer] - {layer}:
        found |= below(other)
    return found


def is_test_code(relative):
    return relative.name.endswith("_test.cc") or "testing" in relative.parts[:-1]


def problems(root):
    for path in sorted(p for layer in DIRECT for p in (root / layer).rglob("*")):
        relative = path.relative_to(root)
        if path.suffix not in {".h", ".cc", ".c"}:
            continue
        layer = relative.parts[0]
        test_code = is_test_code(relative)
        allowed = below(layer) if test_code else DIRECT[layer]
        for header in INCLUDE.findall(path.read_text(errors="replace")):
            parts = pathlib.PurePosixPath(header).parts
            if parts[0] not in allowed or ("testing" in parts[:-1] and not test_code):
                yield f"{relative}: may not include {header}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(problems(root))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
