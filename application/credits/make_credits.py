#!/usr/bin/env python3
"""Writes the credits texts named in the table.

Usage: make_credits.py <credits.json> <output directory>

Each text is one line of ASCII JSON, {"libraries": [...]}, whose entries hold
"name", "version", "url" and "license" in that order; "license" is the
content of the licence file the table names (relative to the table). A file
whose content would not change is left untouched.
"""
import json
import os
import sys


def fail(message):
    sys.exit("make_credits.py: " + message)


def main():
    if len(sys.argv) != 3:
        fail("usage: make_credits.py <credits.json> <output directory>")
    table_path, out_dir = sys.argv[1], sys.argv[2]
    base = os.path.dirname(os.path.abspath(table_path))
    with open(table_path, encoding="utf-8") as f:
        table = json.load(f)
    os.makedirs(out_dir, exist_ok=True)
    for name, entries in table.items():
        if name == "comment":
            continue
        libraries = []
        for entry in entries:
            with open(os.path.join(base, entry["license"]), encoding="utf-8") as f:
                license_text = f.read().rstrip("\n")
            for field in ("name", "version", "url"):
                if not entry.get(field):
                    fail(f"{name}: an entry has no {field}")
            libraries.append({
                "name": entry["name"],
                "version": entry["version"],
                "url": entry["url"],
                "license": license_text,
            })
        content = json.dumps({"libraries": libraries}, ensure_ascii=True)
        path = os.path.join(out_dir, name)
        try:
            with open(path, encoding="ascii") as f:
                if f.read() == content:
                    continue
        except FileNotFoundError:
            pass
        with open(path, "w", encoding="ascii") as f:
            f.write(content)


if __name__ == "__main__":
    main()
