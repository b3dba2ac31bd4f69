#!/usr/bin/python3
"""Make all of Kazanami's pictures, sounds and stage files.

    /usr/bin/python3 tools/assets/generate.py             # into data/ and src/kit/icon_rgba.inc
    /usr/bin/python3 tools/assets/generate.py --out DIR   # the data tree under DIR, icon in DIR

The output depends on nothing but this code (fixed seeds, no time stamps), so running it twice
gives the same bytes. Writing into the repository lists every file whose contents changed.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

from kzart.build import build_all, out_path  # noqa: E402


def write(files, root, mapper):
    changed = []
    for rel in sorted(files):
        path = os.path.join(root, mapper(rel))
        data = files[rel]
        old = None
        if os.path.exists(path):
            with open(path, "rb") as f:
                old = f.read()
        if old == data:
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        changed.append((rel, "new" if old is None else "changed"))
    return changed


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", help="write into this folder instead of the repository")
    args = ap.parse_args()
    files = build_all()
    if args.out:
        changed = write(files, args.out, lambda rel: out_path(rel, args.out))
        print("wrote %d files under %s" % (len(files), args.out))
        return 0
    changed = write(files, REPO, lambda rel: rel)
    for rel, how in changed:
        print("%-8s %s" % (how, rel))
    print("%d of %d files changed" % (len(changed), len(files)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
