#!/usr/bin/python3
"""Decodes keyed archives with Python's plistlib alone and prints them as JSON, so tests can check
what the program's archiver wrote against an independent reader.

    dump_keyed_archive.py FILE...   -> one JSON document: a list with one decoded root per file

Objects become {"$class": name, "$classes": [...], key: value...}; dates {"$date": seconds since
2001}; data {"$data": hex}; a reference to $null is null. Archive-level facts are checked here and
reported as {"$error": ...} instead of a root.
"""

import json
import plistlib
import sys


def decode(objects, value, depth=0):
    if depth > 200:
        raise ValueError("nesting too deep")
    if isinstance(value, plistlib.UID):
        if value.data == 0:
            return None
        return decode(objects, objects[value.data], depth + 1)
    if isinstance(value, bytes):
        return {"$data": value.hex()}
    if isinstance(value, dict) and "$class" in value:
        cls = objects[value["$class"].data]
        name = cls["$classname"]
        if name in ("NSArray", "NSMutableArray", "NSSet", "NSMutableSet"):
            return [decode(objects, element, depth + 1) for element in value["NS.objects"]]
        if name in ("NSDictionary", "NSMutableDictionary"):
            keys = [decode(objects, key, depth + 1) for key in value["NS.keys"]]
            items = [decode(objects, item, depth + 1) for item in value["NS.objects"]]
            return dict(zip(keys, items))
        if name == "NSDate":
            return {"$date": value["NS.time"]}
        result = {"$class": name, "$classes": cls["$classes"], "$keys": [k for k in value if k != "$class"]}
        for key, item in value.items():
            if key != "$class":
                result[key] = decode(objects, item, depth + 1)
        return result
    return value


def main():
    roots = []
    for path in sys.argv[1:]:
        with open(path, "rb") as handle:
            archive = plistlib.load(handle)
        if archive.get("$archiver") != "NSKeyedArchiver" or archive.get("$version") != 100000:
            roots.append({"$error": "not a keyed archive"})
            continue
        objects = archive["$objects"]
        if objects[0] != "$null":
            roots.append({"$error": "$objects does not start with $null"})
            continue
        roots.append(decode(objects, archive["$top"]["root"]))
    json.dump(roots, sys.stdout)


if __name__ == "__main__":
    main()
