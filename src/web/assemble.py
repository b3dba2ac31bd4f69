#!/usr/bin/python3
"""Assembles the site from the build's files: every file but the page and
its service worker is named after its content (NAME.HASH.EXT), and the page,
the manifest and the service worker name them so; the page's own script goes
into the page. A browser then never
combines files of two versions: a page asks for its own version's files by
name, and an old name is never given new content.

    assemble.py SITE BUILD_DIR SOUNDS_DIR SOURCE_DIR

BUILD_DIR holds kazanami.js, kazanami.wasm and kazanami.data; the files of
SOUNDS_DIR go into one file, kazanami.sounds: a line of JSON that says where
each is ({"oto/x.flac": [start, end], ...}, counted after that line), then
the files one after another. SOURCE_DIR is the repository. Files of SITE
that belong to no version any more go.
"""

import hashlib
import json
import os
import re
import sys

# Where a source names a file of the site: @NAME.EXT@.
PLACEHOLDER = re.compile(r"@([A-Za-z0-9_-]+\.[A-Za-z0-9.]+)@")


def main():
    site, build, sounds, source = sys.argv[1:5]
    web = os.path.join(source, "src", "web", "site")
    names = {}   # the name the sources use -> the name on the site
    content = {}  # the name on the site -> bytes

    def add(name, data):
        stem, ext = name.split(".", 1)
        hashed = f"{stem}.{hashlib.sha256(data).hexdigest()[:16]}.{ext}"
        names[name] = hashed
        content[hashed] = data

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    def fill(text):
        def named(match):
            if match.group(1) not in names:
                raise SystemExit(f"assemble.py: no file {match.group(1)}")
            return names[match.group(1)]
        return PLACEHOLDER.sub(named, text)

    for name in ("kazanami.js", "kazanami.wasm", "kazanami.data"):
        add(name, read(os.path.join(build, name)))
    index, parts, at = {}, [], 0
    for folder, _, files in sorted(os.walk(sounds)):
        for name in sorted(files):
            data = read(os.path.join(folder, name))
            index[os.path.relpath(os.path.join(folder, name), sounds).replace(os.sep, "/")] = [at, at + len(data)]
            parts.append(data)
            at += len(data)
    add("kazanami.sounds", json.dumps(index, ensure_ascii=False).encode() + b"\n" + b"".join(parts))
    for size in (48, 128, 256):
        add(f"icon-{size}.png", read(os.path.join(source, "packaging", "icons", f"{size}x{size}", "kazanami.png")))
    add("kazanami.webmanifest", fill(read(os.path.join(web, "kazanami.webmanifest")).decode()).encode())

    page = fill(read(os.path.join(web, "index.html")).decode())
    script = read(os.path.join(web, "page.js")).decode()
    if "</script" in script.lower():
        raise SystemExit("assemble.py: page.js cannot go inside the page as it is")
    page = page.replace("/*@inline page.js@*/", script).encode()
    worker = read(os.path.join(web, "sw.js")).decode()
    worker = worker.replace("@files@", json.dumps(sorted(content)))
    worker = worker.replace("@page-sha256@", hashlib.sha256(page).hexdigest())

    os.makedirs(site, exist_ok=True)
    # The named files first, then the page and its worker that name them.
    for name, data in sorted(content.items()):
        path = os.path.join(site, name)
        if not os.path.exists(path):
            with open(path + ".part", "wb") as f:
                f.write(data)
            os.replace(path + ".part", path)
    for name, data in (("index.html", page), ("sw.js", worker.encode())):
        with open(os.path.join(site, name + ".part"), "wb") as f:
            f.write(data)
        os.replace(os.path.join(site, name + ".part"), os.path.join(site, name))
    for name in os.listdir(site):
        if name not in content and name not in ("index.html", "sw.js"):
            os.remove(os.path.join(site, name))


if __name__ == "__main__":
    main()
