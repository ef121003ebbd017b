#!/usr/bin/python3
"""Writes a library package for the package-import tests with Python's plistlib alone.

    make_import_package.py <source dir> <package path>

It reuses the independent archiver of scripts/make-library-fixture.py. The package holds folders
Work/Sub, a smart group, tags "Swift" and "ios", shortcuts to Work and to the tag "Swift", and
two snippets: one in Sub with CR LF line ends and two attachments (one stored file present, one
missing), and one uncategorized. attachments.json also names a file that is not of the stored
form ("secret.png"), which lies in Attachments and must never be taken.
"""

import hashlib
import importlib.util
import json
import os
import sys

source, package = sys.argv[1], sys.argv[2]
spec = importlib.util.spec_from_file_location("fixture", os.path.join(source, "scripts", "make-library-fixture.py"))
fx = importlib.util.module_from_spec(spec)
spec.loader.exec_module(fx)

WORK = "F1000000-0000-4000-8000-000000000001"
SUB = "F1000000-0000-4000-8000-000000000002"
GROUP = "5A100000-0000-4000-8000-000000000001"
SWIFT = "7A100000-0000-4000-8000-000000000001"
IOS = "7A100000-0000-4000-8000-000000000002"
S1 = "51000000-0000-4000-8000-000000000001"
S2 = "51000000-0000-4000-8000-000000000002"
PRESENT = "AF100000-0000-4000-8000-000000000001.png"
MISSING = "AF100000-0000-4000-8000-000000000002.txt"
BYTES = b"\x89PNG attachment for the import"

present = fx.attachment_file(PRESENT, hashlib.sha256(BYTES).hexdigest(), len(BYTES))
missing = fx.attachment_file(MISSING, "0" * 64, 3)
secret = fx.attachment_file("secret.png", hashlib.sha256(b"secret").hexdigest(), 6)
s1 = fx.snippet("Windows lines", S1, SUB, [SWIFT, "7A100000-0000-4000-8000-0000000000FF"], [
    fx.fragment("main", "0F100000-0000-4000-8000-000000000001", S1, "note", [
        fx.user_attachment("0A100000-0000-4000-8000-000000000001", "picture", present),
        fx.user_attachment("0A100000-0000-4000-8000-000000000002", "gone", missing),
        fx.user_attachment("0A100000-0000-4000-8000-000000000003", "secret", secret),
    ], "one\r\ntwo\rthree\ufffc", "Python3Lexer", 700000000, 700000100),
], True, 700000000, 700000200, gist="g1", user="me", url="https://gist/g1")
s2 = fx.snippet("Loose", S2, fx.UNCATEGORIZED, [IOS], [
    fx.fragment("Fragment", "0F100000-0000-4000-8000-000000000002", S2, "", [], "loose", "NoSuchLexer",
                700000000, 700000000),
], False, 700000000, 700000000)

fx.write(os.path.join(package, "version.plist"), fx.archive({"Quillery": "2.2"}))
fx.write(os.path.join(package, "identifier"), fx.archive("1D100000-0000-4000-8000-00000000001D"))
database = os.path.join(package, "Database")
for uuid, value in ((S1, s1), (S2, s2)):
    fx.write(os.path.join(database, "Snippets", uuid + ".data"), fx.archive(value))
fx.write(os.path.join(database, "folders.data"), fx.array_file([
    fx.node(fx.folder_dict("Work", WORK, [fx.folder_dict("Sub", SUB, [], language="PythonLexer")], symbol="briefcase")),
]))
fx.write(os.path.join(database, "smart groups.data"), fx.array_file([
    fx.node({fx.KEY + "NodeTitle": "Group", fx.KEY + "NodeUUID": GROUP, fx.KEY + "NodeType": 6,
             fx.KEY + "NodePredicateString": 'title CONTAINS "x"'}),
]))
fx.write(os.path.join(database, "tags.data"), fx.array_file([fx.tag("Swift", SWIFT), fx.tag("ios", IOS)]))
fx.write(os.path.join(database, "shortcuts.data"), fx.array_file([
    fx.node({fx.KEY + "NodeUUID": WORK, fx.KEY + "NodeType": 4}),
    fx.node({fx.KEY + "NodeUUID": SWIFT, fx.KEY + "NodeType": 4}),
    fx.node({fx.KEY + "NodeUUID": "F1000000-0000-4000-8000-0000000000FF", fx.KEY + "NodeType": 4}),
]))
fx.write(os.path.join(database, "deletion.data"), b"")
index = [
    {"filename": PRESENT, "checksum": hashlib.sha256(BYTES).hexdigest(), "bytes": len(BYTES)},
    {"filename": MISSING, "checksum": "0" * 64, "bytes": 3},
    {"filename": "secret.png", "checksum": hashlib.sha256(b"secret").hexdigest(), "bytes": 6},
]
fx.write(os.path.join(database, "attachments.json"), json.dumps(index).encode())
fx.write(os.path.join(database, "Attachments", PRESENT), BYTES)
fx.write(os.path.join(database, "Attachments", "secret.png"), b"secret")
print("ok")
