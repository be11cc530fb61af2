#!/usr/bin/env python3
"""Checks every #include of the program's code against the layer rule, cmake/layers.txt, which the build reads too.

Lines "UNIT: UNIT..." say which units' headers a unit's files may include besides their own; a unit is a folder,
and a file or header belongs to the deepest unit that holds it. Lines "<header-prefix...: PLACE..." say where a
library's or the system's headers may be included. A header in angle brackets that no line names must be a
standard C++ header (a bare name such as <vector>). Prints each wrong include and exits 1 if there is any.

    check_includes.py SOURCE_ROOT
"""
import pathlib
import re
import sys

CODE_FOLDERS = ["base", "platform", "webview", "assets", "commands", "host", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]')


def read_rule(rule):
    units, headers = {}, []
    for line in rule.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        left, _, right = line.partition(":")
        if line.startswith("<"):
            headers.append((left.split(), right.split()))
        else:
            units[left.strip()] = right.split()
    return units, headers


def under(path, place):
    return path == place or path.startswith(place.rstrip("/") + "/")


def unit_of(path, units):
    """The deepest unit that holds path, or None."""
    holding = [unit for unit in units if under(path, unit)]
    return max(holding, key=len) if holding else None


def ours_allowed(unit, header, units):
    header_unit = unit_of(str(pathlib.PurePosixPath(header).parent), units)
    return header_unit is not None and (header_unit == unit or header_unit in units[unit])


def main():
    root = pathlib.Path(sys.argv[1])
    units, headers = read_rule(root / "cmake" / "layers.txt")
    wrong = []
    for top in CODE_FOLDERS:
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            file = path.relative_to(root).as_posix()
            unit = unit_of(file, units)
            if unit is None:
                wrong.append(f"{file}: belongs to no unit of the rule")
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, header = match.groups()
                where = f"{file}:{number}: "
                if kind == '"':
                    if not ours_allowed(unit, header, units):
                        wrong.append(where + f'"{header}" is not in a unit that {unit} may include')
                    continue
                rules = [places for prefixes, places in headers if any(("<" + header).startswith(p) for p in prefixes)]
                if rules:
                    if not any(under(file, place) for places in rules for place in places):
                        wrong.append(where + f"<{header}> may be included only in {', '.join(rules[0])}")
                elif not re.fullmatch(r"[a-z_]+", header):
                    wrong.append(where + f"<{header}> is named by no line of the rule")
    for line in wrong:
        print(line)
    print(f"{len(wrong)} wrong includes")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
