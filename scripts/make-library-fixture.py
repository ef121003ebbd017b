#!/usr/bin/python3
"""Writes the library fixtures under tests/fixtures/library/ with an archiver of its own.

    /usr/bin/python3 scripts/make-library-fixture.py [fixtures/library folder]

The keyed archives here are built with nothing but Python's plistlib (binary property lists with
UIDs), independently of the program's archiver, so the tests check our reader against another
writer. The output is deterministic: fixed UUIDs, fixed dates, objects in a fixed order.

Written:
  Fixture.quillerylibrary/   a complete package: snippets with several fragments (attachments,
                             tags, gist data, a legacy language identifier), folders with
                             subfolders, shortcuts, a smart group, tags, an attachment file and
                             attachments.json
  malformed/*.data           archives of each model class with missing or wrongly typed values,
                             and archives that are no valid keyed archive at all
"""

import datetime
import hashlib
import json
import os
import plistlib
import shutil
import sys

REFERENCE_DATE = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)
KEY = "com.halvorn.Quillery.Key."
CODING = "com.Quillery.CodingKey."


class Inline:
    """A scalar stored inside the object (encodeBool / encodeInteger), not as a reference."""

    def __init__(self, value):
        self.value = value


class Obj:
    """A keyed-coded object: its class chain and its keys in encoding order."""

    def __init__(self, classes, fields):
        self.classes = classes
        self.fields = fields


class Date:
    def __init__(self, seconds_since_2001):
        self.seconds = seconds_since_2001


class Raw:
    """A value put into $objects exactly as given (for malformed archives)."""

    def __init__(self, value):
        self.value = value


class Archiver:
    def __init__(self):
        self.objects = ["$null"]
        self.classes = {}
        self.strings = {}
        self.seen = {}  # the same object (by identity) is archived once

    def class_ref(self, chain):
        key = tuple(chain)
        if key not in self.classes:
            self.objects.append({"$classname": chain[0], "$classes": list(chain)})
            self.classes[key] = plistlib.UID(len(self.objects) - 1)
        return self.classes[key]

    def add(self, value):
        self.objects.append(value)
        return plistlib.UID(len(self.objects) - 1)

    def ref(self, value):
        if value is None:
            return plistlib.UID(0)
        if isinstance(value, Raw):
            return self.add(value.value)
        if isinstance(value, str):
            # Equal strings are stored once, as the platform's archiver does.
            if value not in self.strings:
                self.strings[value] = self.add(value)
            return self.strings[value]
        if isinstance(value, (bytes, int, float, bool)):
            return self.add(value)
        if isinstance(value, Date):
            slot = self.add(None)
            self.objects[slot.data] = {"NS.time": float(value.seconds), "$class": self.class_ref(["NSDate", "NSObject"])}
            return slot
        if isinstance(value, list):
            slot = self.add(None)
            refs = [self.ref(element) for element in value]
            self.objects[slot.data] = {"NS.objects": refs, "$class": self.class_ref(["NSArray", "NSObject"])}
            return slot
        if isinstance(value, dict):
            slot = self.add(None)
            keys = [self.ref(key) for key in value]
            objects = [self.ref(element) for element in value.values()]
            self.objects[slot.data] = {
                "NS.keys": keys,
                "NS.objects": objects,
                "$class": self.class_ref(["NSDictionary", "NSObject"]),
            }
            return slot
        if isinstance(value, Obj):
            if id(value) in self.seen:
                return self.seen[id(value)]
            slot = self.add(None)
            self.seen[id(value)] = slot
            encoded = {}
            for key, field in value.fields.items():
                encoded[key] = field.value if isinstance(field, Inline) else self.ref(field)
            encoded["$class"] = self.class_ref(value.classes)
            self.objects[slot.data] = encoded
            return slot
        raise TypeError(f"cannot archive {value!r}")


def archive(root):
    archiver = Archiver()
    top = archiver.ref(root)
    return plistlib.dumps(
        {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": top}, "$objects": archiver.objects},
        fmt=plistlib.FMT_BINARY,
        sort_keys=False,
    )


# --- Model objects, with the class names and keys of the library format ---


def attachment_file(filename, checksum, size):
    return Obj(
        ["QYAttachmentFile", "NSObject"],
        {
            CODING + "AttachmentFile.filename": filename,
            CODING + "AttachmentFile.checksum": checksum,
            CODING + "AttachmentFile.bytes": Inline(size),
        },
    )


def user_attachment(uuid, custom_name, file):
    fields = {CODING + "UserAttachment.uuid": uuid}
    if custom_name is not None:
        fields[CODING + "UserAttachment.customName"] = custom_name
    fields[CODING + "UserAttachment.file"] = file
    return Obj(["QYUserAttachment", "NSObject"], fields)


def fragment(title, uuid, snippet_uuid, note, attachments, content, language, created, modified):
    fields = {
        KEY + "SnippetPartTitle": title,
        KEY + "SnippetPartUUID": uuid,
        KEY + "SnippetPartSnippetUUID": snippet_uuid,
    }
    if note is not None:
        fields[KEY + "SnippetPartNote"] = note.encode("utf-8") if isinstance(note, str) else note
    if attachments is not None:
        fields[KEY + "SnippetPartAttachments"] = attachments
    if content is not None:
        fields[KEY + "SnippetPartContent"] = content.encode("utf-8") if isinstance(content, str) else content
    if language is not None:
        fields[KEY + "SnippetPartLanguage"] = language
    if created is not None:
        fields[KEY + "SnippetPartDateCreated"] = Date(created)
    if modified is not None:
        fields[KEY + "SnippetPartDateModified"] = Date(modified)
    return Obj(["QYSnippetPart", "NSObject"], fields)


def snippet(title, uuid, folder, tags, parts, pinned, created, modified, gist=None, user=None, url=None):
    fields = {
        KEY + "SnippetTitle": title,
        KEY + "SnippetUUID": uuid,
        KEY + "SnippetFolderUUID": folder,
    }
    if tags is not None:
        fields[KEY + "SnippetTagUUIDs"] = tags
    if parts is not None:
        fields[KEY + "SnippetParts"] = parts
    if pinned is not None:
        fields[KEY + "Pinned"] = Inline(pinned)
    if created is not None:
        fields[KEY + "SnippetDateCreated"] = Date(created)
    if modified is not None:
        fields[KEY + "SnippetDateModified"] = Date(modified)
    if gist is not None:
        fields[KEY + "GistIdentifier"] = gist
    if user is not None:
        fields[KEY + "GitHubUsername"] = user
    if url is not None:
        fields[KEY + "GitHubHTMLURL"] = url
    return Obj(["QYSnippet", "NSObject"], fields)


def tag(title, uuid):
    return Obj(["QYTag", "NSObject"], {KEY + "TagTitle": title, KEY + "TagUUID": uuid})


def node(dictionary):
    return Obj(["QYCategoryNode", "NSTreeNode", "NSObject"], {KEY + "NodeDictRep": dictionary})


def folder_dict(title, uuid, children, language=None, symbol=None):
    d = {KEY + "NodeTitle": title, KEY + "NodeUUID": uuid, KEY + "NodeType": 3, KEY + "NodeChildren": children}
    if language is not None:
        d[KEY + "NodeDefaultLangaugeIdentifier"] = language
    if symbol is not None:
        d[KEY + "NodeSystemSymbolName"] = symbol
    return d


def array_file(elements):
    """An array file of the package: each element archived alone, the array of archives archived again."""
    return archive([archive(element) for element in elements])


# --- Fixture content ---

SNIPPET_A = "A1A1A1A1-0000-4000-8000-000000000001"
SNIPPET_B = "B2B2B2B2-0000-4000-8000-000000000002"
SNIPPET_C = "C3C3C3C3-0000-4000-8000-000000000003"
FOLDER_WORK = "F0000000-0000-4000-8000-0000000000F1"
FOLDER_PYTHON = "F0000000-0000-4000-8000-0000000000F2"
FOLDER_SCRIPTS = "F0000000-0000-4000-8000-0000000000F3"
FOLDER_PERSONAL = "F0000000-0000-4000-8000-0000000000F4"
SMART_GROUP = "5A000000-0000-4000-8000-000000000051"
TAG_SWIFT = "7A000000-0000-4000-8000-000000000071"
TAG_IOS = "7A000000-0000-4000-8000-000000000072"
TAG_CAFE = "7A000000-0000-4000-8000-000000000073"
ATTACHMENT_FILE = "AF000000-0000-4000-8000-0000000000AF.png"
ATTACHMENT_BYTES = b"\x89PNG\r\n\x1a\n fixture attachment bytes"
UNCATEGORIZED = "com.halvorn.Quillery.UUID.Predefined.Uncategorized"
PREDICATE = 'title CONTAINS[cd] "swift" AND isGist == "Yes"'


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(data)


def make_package(root):
    checksum = hashlib.sha256(ATTACHMENT_BYTES).hexdigest()
    shared_file = attachment_file(ATTACHMENT_FILE, checksum, len(ATTACHMENT_BYTES))
    attachments = [
        user_attachment("0A000000-0000-4000-8000-000000000A01", "screenshot", shared_file),
        user_attachment("0A000000-0000-4000-8000-000000000A02", "diagram.png", shared_file),
    ]
    snippet_a = snippet(
        "Fetch JSON",
        SNIPPET_A,
        FOLDER_PYTHON,
        [TAG_SWIFT, TAG_IOS],
        [
            fragment("fetch.py", "0F000000-0000-4000-8000-000000000001", SNIPPET_A, "Uses urllib.",
                     attachments, "import json\nprint(json.dumps({'é': 1}))\n", "PythonLexer", 700000000, 700000100),
            fragment("README", "0F000000-0000-4000-8000-000000000002", SNIPPET_A, "", [],
                     "# Fetch\n\nCall `fetch()`.\n", "MarkdownLexer", 700000000, 700000200),
            fragment("legacy", "0F000000-0000-4000-8000-000000000003", SNIPPET_A, "old lexer name", [],
                     "pass\n", "Python3Lexer", 700000000, 700000050),
        ],
        True,
        700000000,
        700000010,
        gist="aa5a315d61ae9438b18d",
        user="octocat",
        url="https://gist.github.com/octocat/aa5a315d61ae9438b18d",
    )
    # Written as the oldest version did: no tags, no attachments, no language key.
    snippet_b = snippet(
        "Old snippet",
        SNIPPET_B,
        FOLDER_SCRIPTS,
        None,
        [fragment("Fragment", "0F000000-0000-4000-8000-000000000004", SNIPPET_B, None, None, "echo hi\n", None,
                  650000000, 650000000)],
        None,
        650000000,
        650000000,
    )
    snippet_c = snippet(
        "Uncategorized one",
        SNIPPET_C,
        UNCATEGORIZED,
        [TAG_CAFE],
        [fragment("Fragment", "0F000000-0000-4000-8000-000000000005", SNIPPET_C, "note", [],
                  b"\xff\xfe not utf-8", "NoSuchLexer", 710000000, 710000000)],
        False,
        710000000,
        710000000,
    )

    write(os.path.join(root, "version.plist"), archive({"Quillery": "2.2"}))
    write(os.path.join(root, "identifier"), archive("1D1D1D1D-0000-4000-8000-00000000001D"))
    database = os.path.join(root, "Database")
    for uuid, value in ((SNIPPET_A, snippet_a), (SNIPPET_B, snippet_b), (SNIPPET_C, snippet_c)):
        write(os.path.join(database, "Snippets", uuid + ".data"), archive(value))

    folders = [
        node(folder_dict("Work", FOLDER_WORK, [
            folder_dict("Python", FOLDER_PYTHON, [
                folder_dict("Scripts", FOLDER_SCRIPTS, [], symbol="terminal"),
            ], language="PythonLexer"),
        ], language="TextLexer2", symbol="briefcase")),
        node(folder_dict("Personal", FOLDER_PERSONAL, [])),
    ]
    shortcuts = [
        node({KEY + "NodeUUID": FOLDER_PYTHON, KEY + "NodeType": 4}),
        node({KEY + "NodeUUID": SMART_GROUP, KEY + "NodeType": 4}),
    ]
    smart_groups = [
        node({KEY + "NodeTitle": "Swift gists", KEY + "NodeUUID": SMART_GROUP, KEY + "NodeType": 6,
              KEY + "NodePredicateString": PREDICATE, KEY + "NodeSystemSymbolName": "bolt"}),
    ]
    tags = [tag("swift", TAG_SWIFT), tag("ios", TAG_IOS), tag("café", TAG_CAFE)]

    write(os.path.join(database, "folders.data"), array_file(folders))
    write(os.path.join(database, "shortcuts.data"), array_file(shortcuts))
    write(os.path.join(database, "smart groups.data"), array_file(smart_groups))
    write(os.path.join(database, "tags.data"), array_file(tags))
    write(os.path.join(database, "deletion.data"), b"")
    index = [{"filename": ATTACHMENT_FILE, "checksum": checksum, "bytes": len(ATTACHMENT_BYTES)}]
    write(os.path.join(database, "attachments.json"), json.dumps(index, separators=(",", ":")).encode())
    write(os.path.join(database, "Attachments", ATTACHMENT_FILE), ATTACHMENT_BYTES)


def make_malformed(folder):
    good_file = attachment_file("AF000000-0000-4000-8000-0000000000AF.png", "00", 1)
    cases = {
        # Snippet values of the wrong type: title a number, tag UUIDs mixed, parts not an array,
        # dates as strings, pinned missing.
        "snippet-wrong-types": snippet(42, SNIPPET_A, ["not", "a string"], ["T1", 5, None], "no parts", None,
                                       None, None, gist=7),
        # A fragment with a numeric note, undecodable content, odd attachments and a numeric language.
        "fragment-wrong-types": snippet("title", SNIPPET_B, UNCATEGORIZED, [], [
            fragment("t", "0F000000-0000-4000-8000-0000000000F0", SNIPPET_B, 12, [
                "a string",
                user_attachment("not-a-uuid", "bad uuid", good_file),
                user_attachment("0A000000-0000-4000-8000-000000000A03", "no file", None),
                user_attachment("0A000000-0000-4000-8000-000000000A04", None, good_file),
                user_attachment("0A000000-0000-4000-8000-000000000A05", "no checksum",
                                Obj(["QYAttachmentFile", "NSObject"],
                                    {CODING + "AttachmentFile.filename": "AF000000-0000-4000-8000-0000000000AF"})),
            ], b"\xc3\x28", 7, None, None),
            "not a fragment",
        ], False, 1, 2),
        "node-without-dictionary": Obj(["QYCategoryNode", "NSTreeNode", "NSObject"], {}),
        "node-type-not-a-number": node({KEY + "NodeTitle": "x", KEY + "NodeType": "3"}),
        "node-unknown-type": node({KEY + "NodeTitle": "x", KEY + "NodeType": 9}),
        "node-without-type": node({KEY + "NodeTitle": "header"}),
        "tag-wrong-types": Obj(["QYTag", "NSObject"], {KEY + "TagTitle": [1, 2], KEY + "TagUUID": 3}),
        "attachment-file-without-checksum": Obj(["QYAttachmentFile", "NSObject"],
                                                {CODING + "AttachmentFile.filename": "x"}),
        "user-attachment-bad-uuid": user_attachment("{zz}", "x", good_file),
    }
    for name, value in cases.items():
        write(os.path.join(folder, name + ".data"), archive(value))

    # Not keyed archives at all, or broken ones.
    write(os.path.join(folder, "not-a-plist.data"), b"plain text, not a property list")
    write(os.path.join(folder, "not-an-archive.data"), plistlib.dumps({"a": 1}, fmt=plistlib.FMT_BINARY))
    unknown = Obj(["NSFileHandle", "NSObject"], {"path": "/etc/passwd"})
    write(os.path.join(folder, "unknown-class.data"), archive(unknown))
    out_of_range = {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": plistlib.UID(99)},
                    "$objects": ["$null"]}
    write(os.path.join(folder, "reference-out-of-range.data"), plistlib.dumps(out_of_range, fmt=plistlib.FMT_BINARY))
    cycle = {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": plistlib.UID(1)},
             "$objects": ["$null",
                          {"NS.objects": [plistlib.UID(1)], "$class": plistlib.UID(2)},
                          {"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]}]}
    write(os.path.join(folder, "reference-cycle.data"), plistlib.dumps(cycle, fmt=plistlib.FMT_BINARY))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "fixtures", "library")
    package = os.path.join(out, "Fixture.quillerylibrary")
    malformed = os.path.join(out, "malformed")
    for folder in (package, malformed):
        if os.path.isdir(folder):
            shutil.rmtree(folder)
    make_package(package)
    make_malformed(malformed)
    print(f"wrote {os.path.normpath(package)} and {os.path.normpath(malformed)}")


if __name__ == "__main__":
    main()
