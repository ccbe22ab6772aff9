#!/usr/bin/python3
"""Checks that every folder under src/ includes only from its own layer or lower ones.

The layers, lowest first, are listed once in LAYERS below. A folder may include its own headers
and those of any folder listed before it; anything else is reported with the file, the line and
the include. Because the order is one list, folders can never include each other, so the folder
graph has no cycle. A folder that is not in the list is reported too, so a new one gets a place
before it gets code.

Usage: check_layers.py SRC_DIR [--graph]
  --graph  also prints which folder includes which (one line per pair), for reading.
"""

import os
import re
import sys

# Lowest first. Each folder may include itself and the folders above it in this list.
LAYERS = [
    "foundation",        # values, text, files, clocks, logging: no knowledge of the product
    "model/im",          # pure data models: depend on foundation and earlier models only
    "model/contacts",    # a contact is a chat peer: it takes the peer interface from model/im
    "model/mail",        # a mail's sender is a contact
    "model/accounts",    # an account carries its mail-server settings
    "storage",           # the SQLite tables and the credential store
    "server",            # the app server, the object store and the settings they use
    "mail",              # managers; accounts may use mail, contacts may use both
    "accounts",
    "contacts",
    "im",                # the messaging engine, on top of contacts and accounts
    "ui/kit",            # windows, lowest first
    "ui/shell",
    "ui/web",            # web panes: their own library, the only one with Qt WebEngine
    "ui/cells",
    "ui/chat",
    "ui/disk",
    "ui/groups",
    "ui/contacts",
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def folder_of(path, src):
    return os.path.relpath(os.path.dirname(path), src).replace(os.sep, "/")


def resolve(include, including_file, src):
    """The file under src an include names, or None when it names something outside src."""
    for base in (os.path.dirname(including_file), src):
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(candidate) and os.path.commonpath([candidate, src]) == src:
            return candidate
    return None


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    src = os.path.realpath(argv[1])
    show_graph = "--graph" in argv[2:]
    rank = {folder: index for index, folder in enumerate(LAYERS)}
    problems = []
    edges = set()
    unplaced = set()

    for directory, _, names in sorted(os.walk(src)):
        for name in sorted(names):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            folder = folder_of(path, src)
            if folder not in rank:
                unplaced.add(folder)
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, start=1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = resolve(match.group(1), path, src)
                    if target is None:
                        continue
                    target_folder = folder_of(target, src)
                    if target_folder != folder:
                        edges.add((folder, target_folder))
                    if target_folder not in rank:
                        unplaced.add(target_folder)
                        continue
                    if rank[target_folder] > rank[folder]:
                        where = os.path.relpath(path, os.path.dirname(src))
                        problems.append(
                            f'{where}:{number}: "{match.group(1)}" reaches up from '
                            f"{folder}/ into {target_folder}/")

    if show_graph:
        for folder, target in sorted(edges):
            print(f"{folder} -> {target}")
    for folder in sorted(unplaced):
        problems.append(f"src/{folder}/: folder has no place in LAYERS of tools/check_layers.py")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} include(s) go against the layers, lowest first: "
              + " -> ".join(LAYERS), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
