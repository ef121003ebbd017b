#!/usr/bin/python3
"""Keyed-archive fixtures written by an independent writer (Python's plistlib), so that our
archiver and unarchiver are checked against someone else's reading of the format.

    make-archive-fixtures.py [OUTPUT_DIR]   writes the fixtures (default: tests/fixtures/archives)
    make-archive-fixtures.py --dump FILE    prints a keyed archive as JSON, references resolved

Run it with Debian's /usr/bin/python3; it needs nothing beyond the standard library.
"""

import datetime
import json
import os
import plistlib
import sys

UID = plistlib.UID
REFERENCE_DATE = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)


class Archive:
    """Builds "$objects" by hand, the way the platform's archiver lays it out."""

    def __init__(self):
        self.objects = ["$null"]
        self.classes = {}

    def add(self, value):
        self.objects.append(value)
        return UID(len(self.objects) - 1)

    def reserve(self):
        return self.add(None)

    def fill(self, uid, value):
        self.objects[uid.data] = value

    def cls(self, *chain):
        name = chain[0]
        if name not in self.classes:
            self.classes[name] = self.add({"$classname": name, "$classes": list(chain)})
        return self.classes[name]

    def date(self, seconds):
        return self.add({"NS.time": float(seconds), "$class": self.cls("NSDate", "NSObject")})

    def array(self, uids, mutable=False):
        chain = ("NSMutableArray", "NSArray", "NSObject") if mutable else ("NSArray", "NSObject")
        return self.add({"NS.objects": list(uids), "$class": self.cls(*chain)})

    def dictionary(self, items, mutable=False):
        chain = ("NSMutableDictionary", "NSDictionary", "NSObject") if mutable else ("NSDictionary", "NSObject")
        keys = [self.add(k) for k in items]
        return self.add({"NS.keys": keys, "NS.objects": list(items.values()), "$class": self.cls(*chain)})

    def null(self):
        return self.add({"$class": self.cls("NSNull", "NSObject")})

    def data(self, root, version=100000, archiver="NSKeyedArchiver", fmt=plistlib.FMT_BINARY, top=None):
        document = {
            "$version": version,
            "$archiver": archiver,
            "$top": top if top is not None else {"root": root},
            "$objects": self.objects,
        }
        if fmt == plistlib.FMT_XML:
            document = xml_references(document)
        return plistlib.dumps(document, fmt=fmt, sort_keys=False)


def xml_references(value):
    """XML property lists have no UID type; references are written as {"CF$UID": n}."""
    if isinstance(value, UID):
        return {"CF$UID": value.data}
    if isinstance(value, dict):
        return {k: xml_references(v) for k, v in value.items()}
    if isinstance(value, list):
        return [xml_references(v) for v in value]
    return value


def node_graph():
    """A QYTestNode with every kind of value, two children and one child referenced twice."""
    a = Archive()
    root = a.reserve()
    title = a.add("Root node \u00e9\U0001F642")

    def child(name, count):
        uid = a.reserve()
        fields = {"title": a.add(name), "count": count, "flag": False, "$class": None}
        a.fill(uid, fields)
        return uid

    first = child("first", 1)
    second = child("second", 2)
    node_class = a.cls("QYTestNode", "NSObject")
    for uid in (first, second):
        a.objects[uid.data]["$class"] = node_class
    children = a.array([first, second], mutable=True)
    legacy_string = a.add({"NS.string": "mutable text", "$class": a.cls("NSMutableString", "NSString", "NSObject")})
    legacy_data = a.add({"NS.data": b"\x00\x01\x02", "$class": a.cls("NSMutableData", "NSData", "NSObject")})
    tags = a.add({"NS.objects": [a.add("b"), a.add("a")], "$class": a.cls("NSSet", "NSObject")})
    info = a.dictionary({
        "language": a.add("python"),
        "size": a.add(42),
        "ratio": a.add(0.25),
        "on": a.add(True),
        "nested": a.array([a.add("x"), a.null()]),
        "legacyString": legacy_string,
        "legacyData": legacy_data,
        "tags": tags,
    })
    a.fill(root, {
        "title": title,
        "count": -7,
        "flag": True,
        "ratio": 2.5,
        "big": 1 << 40,
        "created": a.date(694224000.25),
        "blob": a.add(b"\xde\xad\xbe\xef"),
        "children": children,
        "favourite": second,
        "info": info,
        "missing": UID(0),
        "$$dollar": a.add("escaped key"),
        "$class": node_class,
    })
    return a, root


def write_fixtures(out):
    os.makedirs(out, exist_ok=True)
    bad = os.path.join(out, "bad")
    os.makedirs(bad, exist_ok=True)

    def write(path, data):
        with open(path, "wb") as f:
            f.write(data)

    a, root = node_graph()
    write(os.path.join(out, "node-graph.archive"), a.data(root))
    write(os.path.join(out, "node-graph-xml.archive"), a.data(root, fmt=plistlib.FMT_XML))

    # Root objects of the shapes the library package uses: a string, a dictionary of strings, an
    # array of archives.
    a = Archive()
    write(os.path.join(out, "string-root.archive"), a.data(a.add("2B7C1D9E-0000-4000-8000-00000000ABCD")))
    a = Archive()
    write(os.path.join(out, "dictionary-root.archive"), a.data(a.dictionary({"Quillery": a.add("1.2")})))

    def bad_archive(name, build, **kwargs):
        a = Archive()
        root = build(a)
        write(os.path.join(bad, name + ".archive"), a.data(root, **kwargs))

    bad_archive("unknown-class", lambda a: a.add({"x": 1, "$class": a.cls("QYSomethingElse", "NSObject")}))
    bad_archive("reference-out-of-range", lambda a: a.array([UID(99)]))
    bad_archive("root-out-of-range", lambda a: UID(42))

    def cycle(a):
        outer = a.reserve()
        inner = a.array([outer])
        a.fill(outer, {"NS.objects": [inner], "$class": a.cls("NSArray", "NSObject")})
        return outer
    bad_archive("cycle", cycle)

    def object_cycle(a):
        node = a.reserve()
        a.fill(node, {"title": a.add("loop"), "children": a.array([node]), "$class": a.cls("QYTestNode", "NSObject")})
        return node
    bad_archive("object-cycle", object_cycle)

    bad_archive("class-not-a-class", lambda a: a.add({"NS.objects": [], "$class": a.add("NSArray")}))
    bad_archive("no-class", lambda a: a.add({"NS.objects": []}))
    bad_archive("element-not-a-reference", lambda a: a.add({"NS.objects": ["inline"], "$class": a.cls("NSArray", "NSObject")}))
    bad_archive("dictionary-key-not-a-string", lambda a: a.add({
        "NS.keys": [a.add(1)], "NS.objects": [a.add("v")], "$class": a.cls("NSDictionary", "NSObject")}))
    bad_archive("dictionary-counts-differ", lambda a: a.add({
        "NS.keys": [a.add("k")], "NS.objects": [], "$class": a.cls("NSDictionary", "NSObject")}))
    bad_archive("date-not-finite", lambda a: a.add({"NS.time": float("nan"), "$class": a.cls("NSDate", "NSObject")}))
    bad_archive("missing-root", lambda a: a.add("x"), top={"other": UID(1)})
    bad_archive("wrong-archiver", lambda a: a.add("x"), archiver="SomethingElse")
    bad_archive("wrong-version", lambda a: a.add("x"), version=1)

    def deep(a):
        inner = a.add("bottom")
        for _ in range(300):
            inner = a.array([inner])
        return inner
    bad_archive("deep-references", deep)

    write(os.path.join(bad, "plain-plist.archive"), plistlib.dumps({"a": 1}, fmt=plistlib.FMT_BINARY))
    write(os.path.join(bad, "text.archive"), b"this is not an archive\n")


def dump(path):
    with open(path, "rb") as f:
        doc = plistlib.load(f)
    objects = doc["$objects"]

    def resolve(value, path):
        if isinstance(value, UID):
            uid = value.data
            if uid == 0:
                return None
            if uid in path:
                return {"$ref": uid}
            entry = objects[uid]
            if isinstance(entry, dict):
                out = {"$uid": uid}
                for k, v in entry.items():
                    if k == "$class":
                        cls = objects[v.data]
                        out["$classname"] = cls["$classname"]
                        out["$classes"] = cls["$classes"]
                    else:
                        out[k] = resolve(v, path | {uid})
                return out
            return resolve(entry, path)
        if isinstance(value, list):
            return [resolve(v, path) for v in value]
        if isinstance(value, bytes):
            return {"$data": value.hex()}
        if isinstance(value, float):
            return {"$real": value}
        return value

    print(json.dumps({
        "archiver": doc["$archiver"],
        "version": doc["$version"],
        "null": objects[0],
        "topKeys": sorted(doc["$top"]),
        "rootIsUID": isinstance(doc["$top"].get("root"), UID),
        "objectCount": len(objects),
        "classNames": [o["$classname"] for o in objects if isinstance(o, dict) and "$classname" in o],
        "root": resolve(doc["$top"]["root"], frozenset()),
    }, sort_keys=True))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--dump":
        dump(sys.argv[2])
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        write_fixtures(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "fixtures", "archives"))
