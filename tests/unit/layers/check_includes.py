#!/usr/bin/env python3
"""Checks every #include of the program's code against the layer rule written in the README.

The rule is the README's fenced block under "## Layers": lines "FOLDER: FOLDER..." say which of our folders a
file may include headers from (besides its own folder), and lines "<header-prefix...: PLACE..." say where a
library's or the system's headers may be included. A header in angle brackets that no line names must be a
standard C++ header (a bare name such as <vector>). Prints each wrong include and exits 1 if there is any.

    check_includes.py SOURCE_ROOT
"""
import pathlib
import re
import sys

CODE_FOLDERS = ["base", "platform", "webview", "assets", "commands", "host", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]')


def read_rule(readme):
    text = readme.read_text(encoding="utf-8")
    section = text.split("\n## Layers\n", 1)
    if len(section) != 2:
        sys.exit(f"{readme}: no '## Layers' section")
    block = re.search(r"```text\n(.*?)```", section[1], re.S)
    if not block:
        sys.exit(f"{readme}: the Layers section has no ```text block")
    folders, headers = {}, []
    for line in block.group(1).splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        left, _, right = line.partition(":")
        if line.startswith("<"):
            headers.append((left.split(), right.split()))
        else:
            folders[left.strip()] = right.split()
    return folders, headers


def under(path, place):
    return path == place or path.startswith(place.rstrip("/") + "/")


def allowed_folders(file, folders):
    allowed = []
    for origin, targets in folders.items():
        if under(file, origin):
            allowed += targets
    return allowed


def ours_allowed(file, header, allowed):
    if str(pathlib.PurePosixPath(header).parent) == str(pathlib.PurePosixPath(file).parent):
        return True
    for target in allowed:
        if target.endswith("/*.h"):
            if str(pathlib.PurePosixPath(header).parent) == target[:-4]:
                return True
        elif under(header, target):
            return True
    return False


def main():
    root = pathlib.Path(sys.argv[1])
    folders, headers = read_rule(root / "README.md")
    wrong = []
    for top in CODE_FOLDERS:
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            file = path.relative_to(root).as_posix()
            allowed = allowed_folders(file, folders)
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, header = match.groups()
                where = f"{file}:{number}: "
                if kind == '"':
                    if not ours_allowed(file, header, allowed):
                        wrong.append(where + f'"{header}" is not in a layer that {file} may include')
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
