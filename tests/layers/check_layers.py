#!/usr/bin/env python3
"""Checks that every #include of the sources points down the layers.

Layers, top to bottom: app/ -> ui/ (with ui/kit/, ui/plot/) -> retrieval/
-> database/ (with database/jet/, database/xls/, ...) -> base/. A file may
include its own layer and the layers below it; a file below ui/ includes no
Qt header. Prints one line per offending include (file:line: include) and
exits 1 when there is any.

Usage: check_layers.py ROOT            check the tree at ROOT
       check_layers.py --self-test ROOT  plant upward includes in a scratch
                                         copy and check that each is caught
"""
import os
import re
import shutil
import sys
import tempfile

LAYERS = ["base", "database", "retrieval", "ui", "app"]  # bottom first
QT_FREE_BELOW = LAYERS.index("ui")
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Z]\w*|Qt\w*/)")


def layer_of(rel_path):
    top = rel_path.replace(os.sep, "/").split("/", 1)[0]
    return LAYERS.index(top) if top in LAYERS else None


def check_file(root, rel):
    problems = []
    own = layer_of(rel)
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, target = m.groups()
            target_layer = layer_of(target) if kind == '"' else None
            if target_layer is not None and target_layer > own:
                problems.append(f"{rel}:{number}: includes {target} from the layer above "
                                f"({LAYERS[own]}/ may not include {LAYERS[target_layer]}/)")
            if own < QT_FREE_BELOW and QT_HEADER.match(target):
                problems.append(f"{rel}:{number}: includes the Qt header {target} "
                                f"({LAYERS[own]}/ is Qt-free)")
    return problems


def check_tree(root):
    problems = []
    for layer in LAYERS:
        base = os.path.join(root, layer)
        for folder, _dirs, files in os.walk(base):
            for name in sorted(files):
                if name.endswith(SOURCE_EXT):
                    rel = os.path.relpath(os.path.join(folder, name), root)
                    problems += check_file(root, rel)
    return problems


def self_test(root):
    # Each plant: (file to create, line planted) that the check must catch.
    plants = [
        ("ui/Planted.h", '#include "app/COrvDlg.h"'),
        ("ui/plot/Planted.h", '#include "app/COrvDlg.h"'),
        ("retrieval/Planted.cpp", '#include "ui/CModelDlg.h"'),
        ("database/jet/Planted.cpp", '#include "retrieval/Param.h"'),
        ("base/Planted.h", '#include "database/CDaoFile.h"'),
        ("retrieval/Planted.h", "#include <QString>"),
        ("database/Planted.cpp", "#include <QtCore/QFile>"),
    ]
    failures = 0
    for rel, line in plants:
        with tempfile.TemporaryDirectory() as scratch:
            for layer in LAYERS:
                src = os.path.join(root, layer)
                if os.path.isdir(src):
                    shutil.copytree(src, os.path.join(scratch, layer),
                                    ignore=shutil.ignore_patterns("*.o", "*.a"))
            if check_tree(scratch):
                print(f"self-test: the tree copy fails before planting {rel}")
                return 1
            path = os.path.join(scratch, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("#pragma once\n" + line + "\n")
            found = check_tree(scratch)
            if not any(p.startswith(rel + ":2:") for p in found):
                print(f"self-test: planted '{line}' in {rel} was not caught")
                failures += 1
    # A downward include and a Qt include in ui/ are allowed.
    with tempfile.TemporaryDirectory() as scratch:
        os.makedirs(os.path.join(scratch, "ui"))
        with open(os.path.join(scratch, "ui", "Fine.h"), "w") as f:
            f.write('#include "retrieval/Param.h"\n#include <QWidget>\n#include "ui/kit/CGridCtrl.h"\n')
        if check_tree(scratch):
            print("self-test: a downward include was reported")
            failures += 1
    print("self-test: %s" % ("passed" if failures == 0 else f"{failures} failed"))
    return 1 if failures else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(argv[2])
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = check_tree(argv[1])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
