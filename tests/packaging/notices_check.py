#!/usr/bin/env python3
"""Checks that a package names every component built into its programs: the page's libraries
(package.json's dependencies) and each C++ library the build finds, unless it is known not to
be built in (tests, tools, the system's own libraries). A library the build starts to use that is
in neither list fails the check until it is sorted into one.

Usage: notices_check.py windows THIRD-PARTY-NOTICES.txt
       notices_check.py debian  COPYRIGHT-FILE"""
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]

# The build's name of a library -> the name the notices use, per package kind. None: the package
# does not build it in (Linux links the system's shared library, which the package depends on).
BUILT_IN = {
    "nlohmann_json": {"windows": "nlohmann-json", "debian": "nlohmann-json"},
    "cpp-httplib": {"windows": "cpp-httplib", "debian": None},
    "fmt": {"windows": "{fmt}", "debian": None},
    "ZLIB": {"windows": "zlib", "debian": None},
    "Threads": {"windows": "winpthreads", "debian": None},
}
NOT_BUILT_IN = {
    "PkgConfig": "a build tool",
    "Python3": "the tests only",
    "GTest": "the tests only",
    "benchmark": "the benchmarks only",
    "CURL": "loaded from the system at run time",
    "OpenSSL": "the system's library",
    "libsystemd": "the system's library (sd-bus, for desktop notifications)",
    "webkit2gtk-4.1": "the system's library, in the window module",
    "gtk+-3.0": "the system's library, in the window module",
}


def build_libraries():
    names = set()
    for cmake in list(ROOT.glob("CMakeLists.txt")) + list(ROOT.glob("*/**/CMakeLists.txt")) + \
            list((ROOT / "cmake").glob("*.cmake")):
        if "node_modules" in cmake.parts or "build" in cmake.parts:
            continue
        text = cmake.read_text()
        names.update(re.findall(r"find_package\((\w+)", text))
        for modules in re.findall(r"pkg_check_modules\(\w+ [A-Z_ ]*?((?:[\w.+-]+ ?)+)\)", text):
            names.update(m for m in modules.split() if m not in ("REQUIRED", "IMPORTED_TARGET"))
    return names


def main():
    kind, path = sys.argv[1], sys.argv[2]
    text = pathlib.Path(path).read_text()
    faults = []
    deps = json.loads((ROOT / "package.json").read_text())["dependencies"]
    for name, version in deps.items():
        if not re.search(re.escape(name), text, re.IGNORECASE):
            faults.append(f"the page's library {name} {version} is not named")
        elif kind == "windows" and version not in text:
            faults.append(f"{name} is named without its version {version}")
    for lib in sorted(build_libraries()):
        if lib in NOT_BUILT_IN:
            continue
        if lib not in BUILT_IN:
            faults.append(f"the build uses {lib}: say whether it is built in (notices_check.py)")
            continue
        named = BUILT_IN[lib][kind]
        if named and named.lower() not in text.lower():
            faults.append(f"{lib} is built in but {named} is not named")
    for fault in faults:
        print(f"notices: {path}: {fault}", file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
