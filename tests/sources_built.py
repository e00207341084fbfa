#!/usr/bin/env python3
"""Fails when a C or C++ source file of the tree is compiled by no target.

Each folder's CMakeLists.txt names its files, so a new file that is not
named there would be left out of the build, and the tests in it would never
run. The compilation database of the build (compile_commands.json) holds
every file that some target compiles, the programs that are built only on
demand included.

    sources_built.py SOURCE_DIR BUILD_DIR
"""
import json
import os
import pathlib
import sys


def sources(root):
    """The .cc and .c files below root, outside hidden folders and build trees."""
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(
            name
            for name in subfolders
            if not name.startswith(".")
            and not (pathlib.Path(folder, name) / "CMakeCache.txt").exists()
        )
        for name in sorted(files):
            if name.endswith((".cc", ".c")):
                yield pathlib.Path(folder, name).resolve()


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    database = pathlib.Path(sys.argv[2]) / "compile_commands.json"
    compiled = {
        pathlib.Path(entry["directory"], entry["file"]).resolve()
        for entry in json.loads(database.read_text())
    }
    missing = [path for path in sources(root) if path not in compiled]
    for path in missing:
        print(f"{path.relative_to(root)}: no target compiles it; "
              "name it in its folder's CMakeLists.txt")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
