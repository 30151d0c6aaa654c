#!/usr/bin/env python3
"""Fails when an include points up or sideways between the areas of the source tree.

Each area sits on a floor; a file may include headers of its own area and of areas on
lower floors only. Areas on one floor (the engines, say) never include each other. Test
files count like any other file. A new area is one row of AREAS; rows for areas whose
folder does not exist yet are listed and skipped.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
IR = "kq-ir/src/kq/ir"

# name, folder (relative to the checkout), include prefix (None: nothing includes it), floor
AREAS = [
    ("base",        f"{IR}/base",        "kq/ir/base/",        0),
    ("circuit",     f"{IR}/circuit",     "kq/ir/circuit/",     1),
    ("kernels",     f"{IR}/kernels",     "kq/ir/kernels/",     1),
    ("plan",        f"{IR}/plan",        "kq/ir/plan/",        2),
    ("linalg",      f"{IR}/linalg",      "kq/ir/linalg/",      2),
    ("state",       f"{IR}/state",       "kq/ir/state/",       3),
    ("sv",          f"{IR}/sv",          "kq/ir/sv/",          4),
    ("dm",          f"{IR}/dm",          "kq/ir/dm/",          4),
    ("adjoint",     f"{IR}/adjoint",     "kq/ir/adjoint/",     4),
    ("stabilizer",  f"{IR}/stabilizer",  "kq/ir/stabilizer/",  4),
    ("mps",         f"{IR}/mps",         "kq/ir/mps/",         4),
    ("pulse",       f"{IR}/pulse",       "kq/ir/pulse/",       4),
    ("interchange", f"{IR}/interchange", "kq/ir/interchange/", 4),
    ("json",        f"{IR}/interchange/json", "kq/ir/interchange/json/", 5),
    ("qasm",        f"{IR}/interchange/qasm", "kq/ir/interchange/qasm/", 5),
    ("backends",    f"{IR}/backends",    "kq/ir/backends/",    5),
    ("router",      "kq-router/src",     "kq/router/",         6),
    ("qec",         "kq-qec/src",        "kq/qec/",            6),
    ("compiler",    "kq-compiler/src",   "kq/compiler/",       7),
    ("bindings",    "kq-bindings/src",   None,                 8),
]

# (from, include prefix): includes refused although the floors would allow them.
REFUSED = {
    ("qec", "kq/ir/"),  # the QEC library stands on its own, without the core
}

SOURCE_SUFFIXES = (".h", ".cc", ".hpp", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def area_of_file(rel):
    best = None
    for area in AREAS:
        folder = area[1] + "/"
        if rel.startswith(folder) and (best is None or len(folder) > len(best[1]) + 1):
            best = area
    return best


def area_of_include(path):
    best = None
    for area in AREAS:
        prefix = area[2]
        if prefix and path.startswith(prefix) and (best is None or len(prefix) > len(best[2])):
            best = area
    return best


def main():
    problems = []
    missing = [name for name, folder, _, _ in AREAS if not (ROOT / folder).is_dir()]
    ir_dirs = sorted(p.name for p in (ROOT / IR).iterdir() if p.is_dir())
    known = {pathlib.PurePath(folder).name for _, folder, _, _ in AREAS if folder.startswith(IR + "/")}
    for name in ir_dirs:
        if name not in known:
            problems.append(f"{IR}/{name}: area without a floor; add a row to AREAS in {pathlib.Path(__file__).name}")
    checked = 0
    for name, folder, _, floor in AREAS:
        base = ROOT / folder
        if not base.is_dir():
            continue
        for f in sorted(base.rglob("*")):
            if not f.is_file() or not f.name.endswith(SOURCE_SUFFIXES):
                continue
            rel = f.relative_to(ROOT).as_posix()
            if area_of_file(rel)[0] != name:
                continue  # a deeper area's folder holds it
            checked += 1
            for lineno, line in enumerate(f.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                inc = m.group(1)
                where = f"{rel}:{lineno}"
                for src, prefix in REFUSED:
                    if src == name and inc.startswith(prefix):
                        problems.append(f"{where}: {name} must not include {inc}")
                target = area_of_include(inc)
                if target is None or target[0] == name:
                    continue
                if target[3] >= floor:
                    way = "sideways" if target[3] == floor else "up"
                    problems.append(f"{where}: {name} (floor {floor}) includes {inc} of {target[0]} "
                                    f"(floor {target[3]}): {way}")
    if missing:
        print("layer check: areas not present yet: " + ", ".join(missing))
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"layer check: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    print(f"layer check: {checked} files, every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
