#!/usr/bin/env python3
"""Builds the symbol-image map of the program: a JSON object from symbol name to SVG text.

Usage: make-symbol-images.py <SymbolNames.json> <node_modules/@tabler/icons/icons> <images dir> <output>

Every symbol of SymbolNames.json takes the icon it names from the installed icon package; every
SVG file of the images folder (our own drawings, such as AppMenubar) is added under its base name.
A name that points at no icon stops the build, so a typo never ships a blank icon.
"""
import json
import os
import sys


def main():
    names_path, icons_dir, images_dir, output = sys.argv[1:5]
    with open(names_path, encoding="utf-8") as f:
        names = json.load(f)
    result = {}
    for symbol, source in sorted(names.items()):
        if symbol.startswith("//"):
            continue
        path = os.path.join(icons_dir, source + ".svg")
        if not os.path.isfile(path):
            sys.exit(f"make-symbol-images: {symbol!r} names {source!r}, which the icon package lacks")
        with open(path, encoding="utf-8") as f:
            result[symbol] = f.read()
    for entry in sorted(os.listdir(images_dir)):
        if entry.endswith(".svg"):
            with open(os.path.join(images_dir, entry), encoding="utf-8") as f:
                result[entry[:-4]] = f.read()
    os.makedirs(os.path.dirname(output), exist_ok=True)
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(result, f, sort_keys=True)
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
