#!/usr/bin/python3
"""Generates resources/Languages.json, the language table of the editor, from Pygments.

Run it with Debian's interpreter so that Debian's Pygments (2.14) is the one read:

    /usr/bin/python3 scripts/generate-languages.py [output]

Every lexer that Pygments registers becomes one language. The identifier is the lexer's class
name (the highlighter picks lexers by that name), display name, aliases, MIME types and file
extensions come from the lexer's own metadata. What Pygments does not know is curated below:
the display name of plain text, the comment delimiters used by the editor's toggle-comment command
and the type identifiers, which on Linux are the shared-mime-info type names that the MIME
database gives the language's files.

The output is sorted by identifier and written with stable formatting so that regenerating it
shows only real changes in a diff. Commit the generated file.
"""

import json
import os
import re
import sys
import xml.etree.ElementTree as ET

import pygments
from pygments.lexers._mapping import LEXERS

EXPECTED_PYGMENTS = "2.14"

# Display names that Pygments words differently from what the program shows.
DISPLAY_NAMES = {
    "TextLexer": "Plain Text",
}

# Type identifiers of the language's files, as shared-mime-info names them. text/plain is left out
# on purpose: on Linux it is the catch-all type of any unrecognised text file, so listing it would
# make every such file plain text before its extension is even looked at.
TYPE_IDENTIFIERS = {
    "AdaLexer": ["text/x-adasrc"],
    "AwkLexer": ["application/x-awk"],
    "BashLexer": ["application/x-shellscript"],
    "BibTeXLexer": ["text/x-bibtex"],
    "CLexer": ["text/x-csrc", "text/x-chdr"],
    "CMakeLexer": ["text/x-cmake"],
    "CSharpLexer": ["text/x-csharp"],
    "CoffeeScriptLexer": ["application/vnd.coffeescript"],
    "CommonLispLexer": ["text/x-common-lisp"],
    "CppLexer": ["text/x-c++src", "text/x-c++hdr"],
    "CrystalLexer": ["text/x-crystal"],
    "CssLexer": ["text/css"],
    "DLexer": ["text/x-dsrc"],
    "DartLexer": ["text/x-dart"],
    "DelphiLexer": ["text/x-pascal"],
    "DiffLexer": ["text/x-patch"],
    "DtdLexer": ["application/xml-dtd"],
    "ElixirLexer": ["text/x-elixir"],
    "EmacsLispLexer": ["text/x-emacs-lisp"],
    "EmailLexer": ["message/rfc822"],
    "ErlangLexer": ["text/x-erlang"],
    "FortranLexer": ["text/x-fortran"],
    "GettextLexer": ["text/x-gettext-translation", "text/x-gettext-translation-template"],
    "GherkinLexer": ["text/x-gherkin"],
    "GoLexer": ["text/x-go"],
    "GraphvizLexer": ["text/vnd.graphviz"],
    "GroovyLexer": ["text/x-groovy"],
    "HaskellLexer": ["text/x-haskell"],
    "HtmlLexer": ["text/html"],
    "JavaLexer": ["text/x-java"],
    "JavascriptLexer": ["application/javascript"],
    "JsonLdLexer": ["application/ld+json"],
    "JsonLexer": ["application/json"],
    "KotlinLexer": ["text/x-kotlin"],
    "LiterateHaskellLexer": ["text/x-literate-haskell"],
    "LuaLexer": ["text/x-lua"],
    "MakefileLexer": ["text/x-makefile"],
    "MarkdownLexer": ["text/markdown"],
    "MatlabLexer": ["text/x-matlab"],
    "MesonLexer": ["text/x-meson"],
    "ObjectiveCLexer": ["text/x-objcsrc"],
    "ObjectiveCppLexer": ["text/x-objc++src"],
    "OcamlLexer": ["text/x-ocaml"],
    "PerlLexer": ["application/x-perl"],
    "PhpLexer": ["application/x-php"],
    "PostScriptLexer": ["application/postscript"],
    "PythonLexer": ["text/x-python3", "text/x-python"],
    "QmlLexer": ["text/x-qml"],
    "RPMSpecLexer": ["text/x-rpm-spec"],
    "RstLexer": ["text/x-rst"],
    "RubyLexer": ["application/x-ruby"],
    "RustLexer": ["text/rust"],
    "SassLexer": ["text/x-sass"],
    "ScalaLexer": ["text/x-scala"],
    "SchemeLexer": ["text/x-scheme"],
    "ScssLexer": ["text/x-scss"],
    "SqlLexer": ["application/sql"],
    # shared-mime-info has no type for Swift; the program's own file-format detection uses
    # this name for the extension "swift" (see RecognizedFileFormat).
    "SwiftLexer": ["text/x-swift"],
    "SystemVerilogLexer": ["text/x-svsrc"],
    "TOMLLexer": ["application/toml"],
    "TclLexer": ["text/tcl"],
    "TexLexer": ["text/x-tex"],
    "VBScriptLexer": ["text/vbscript"],
    "ValaLexer": ["text/x-vala"],
    "VerilogLexer": ["text/x-verilog"],
    "VhdlLexer": ["text/x-vhdl"],
    "XmlLexer": ["application/xml"],
    "XsltLexer": ["application/xslt+xml"],
    "YamlLexer": ["application/x-yaml"],
}
# Names that are ours, not shared-mime-info's, and therefore not checked against its database.
OWN_TYPE_IDENTIFIERS = {"text/x-swift"}

# Comment delimiters for the editor's toggle-comment command, with the space the command inserts.
LINE_COMMENTS = {
    "# ": [
        "AwkLexer", "BashLexer", "CMakeLexer", "CoffeeScriptLexer", "CrystalLexer", "CythonLexer",
        "DockerLexer", "ElixirLexer", "FishShellLexer", "GDScriptLexer",
        "JuliaLexer", "MakefileLexer", "MesonLexer", "NginxConfLexer", "NimrodLexer", "NixLexer",
        "PerlLexer", "Perl6Lexer", "PowerShellLexer", "PythonLexer", "Python2Lexer",
        "SLexer", "RubyLexer", "SourcesListLexer", "TclLexer", "TcshLexer", "TerraformLexer",
        "TOMLLexer", "YamlLexer", "ApacheConfLexer", "PropertiesLexer", "PkgConfigLexer",
        "RPMSpecLexer", "SingularityLexer", "ZeekLexer", "PuppetLexer", "StanLexer",
    ],
    "// ": [
        "CLexer", "CppLexer", "CSharpLexer", "CeylonLexer", "DLexer", "DartLexer", "GoLexer",
        "GroovyLexer", "JavaLexer", "JavascriptLexer", "JsonnetLexer", "KotlinLexer",
        "LessCssLexer", "ObjectiveCLexer", "ObjectiveCppLexer", "PhpLexer", "ProtoBufLexer",
        "QmlLexer", "RustLexer", "ScalaLexer", "ScssLexer", "SassLexer", "SolidityLexer",
        "SwiftLexer", "TypeScriptLexer", "ValaLexer", "VerilogLexer", "SystemVerilogLexer",
        "ZigLexer", "GLShaderLexer", "HLSLShaderLexer", "CudaLexer", "ActionScriptLexer",
        "ActionScript3Lexer", "HaxeLexer", "ArduinoLexer", "DelphiLexer", "FSharpLexer",
        "NesCLexer", "CirruLexer", "ThriftLexer", "CapnProtoLexer", "Inform6Lexer",
        "SmaliLexer", "VCLLexer", "PawnLexer", "PikeLexer", "NotmuchLexer", "XtendLexer",
    ],
    "-- ": [
        "AdaLexer", "AgdaLexer", "ElmLexer", "HaskellLexer", "IdrisLexer", "LuaLexer",
        "MySqlLexer", "PostgresLexer", "PlPgsqlLexer", "SqlLexer", "SqliteConsoleLexer",
        "TransactSqlLexer", "VhdlLexer", "EiffelLexer", "MoonScriptLexer",
    ],
    "; ": [
        "ClojureLexer", "CommonLispLexer", "EmacsLispLexer", "HyLexer", "IniLexer", "NasmLexer",
        "RacketLexer", "SchemeLexer", "NewLispLexer", "RegeditLexer", "FennelLexer",
    ],
    "% ": [
        "ErlangLexer", "LogtalkLexer", "MatlabLexer", "OctaveLexer", "PostScriptLexer",
        "PrologLexer", "TexLexer", "BibTeXLexer",
    ],
    "\" ": ["VimLexer"],
    "' ": ["VbNetLexer", "VBScriptLexer"],
    "! ": ["FortranLexer", "FortranFixedLexer"],
    "REM ": ["BatchLexer"],
    ".. ": ["RstLexer"],
}
BLOCK_COMMENTS = {
    "CssLexer": ("/* ", " */"),
    "HtmlLexer": ("<!-- ", " -->"),
    "XmlLexer": ("<!-- ", " -->"),
    "XsltLexer": ("<!-- ", " -->"),
    "MarkdownLexer": ("<!-- ", " -->"),
    "OcamlLexer": ("(* ", " *)"),
    "SMLLexer": ("(* ", " *)"),
    "CoqLexer": ("(* ", " *)"),
    "MathematicaLexer": ("(* ", " *)"),
    "HandlebarsLexer": ("{{!-- ", " --}}"),
    "DjangoLexer": ("{# ", " #}"),
    "TwigLexer": ("{# ", " #}"),
    "LiquidLexer": ("{% comment %}", "{% endcomment %}"),
}

SHARED_MIME_INFO = "/usr/share/mime/packages/freedesktop.org.xml"


def known_mime_types():
    """Type names (and aliases) of the local shared-mime-info database, or None without one."""
    if not os.path.exists(SHARED_MIME_INFO):
        return None
    ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
    root = ET.parse(SHARED_MIME_INFO).getroot()
    names = set()
    for mime_type in root.findall("m:mime-type", ns):
        names.add(mime_type.get("type"))
        for alias in mime_type.findall("m:alias", ns):
            names.add(alias.get("type"))
    return names


def expand_brackets(pattern):
    """'php[345]' -> ['php3', 'php4', 'php5']; patterns without brackets come back as they are."""
    match = re.search(r"\[([^\]]+)\]", pattern)
    if not match:
        return [pattern]
    head, tail = pattern[: match.start()], pattern[match.end() :]
    result = []
    for char in match.group(1):
        result.extend(expand_brackets(head + char + tail))
    return result


def file_extensions(filenames):
    """Extensions without the dot from the lexer's '*.ext' patterns; whole-name patterns
    (Makefile, SConstruct) and patterns with further wildcards carry no extension."""
    extensions = []
    for pattern in filenames:
        if not pattern.startswith("*."):
            continue
        for expanded in expand_brackets(pattern[2:]):
            if not expanded or any(c in expanded for c in "*?[]") or "." in expanded:
                continue
            if expanded not in extensions:
                extensions.append(expanded)
    return extensions


def comment_delimiters(identifier):
    if identifier in BLOCK_COMMENTS:
        return BLOCK_COMMENTS[identifier]
    for prefix, identifiers in LINE_COMMENTS.items():
        if identifier in identifiers:
            return prefix, None
    return None, None


def main():
    if not pygments.__version__.startswith(EXPECTED_PYGMENTS):
        sys.stderr.write(
            f"warning: Pygments {pygments.__version__}, the table is curated for {EXPECTED_PYGMENTS}\n"
        )
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources", "Languages.json"
    )
    known = known_mime_types()

    curated = [TYPE_IDENTIFIERS, BLOCK_COMMENTS, DISPLAY_NAMES]
    curated += list(LINE_COMMENTS.values())
    for table in curated:
        for identifier in table:
            if identifier not in LEXERS:
                sys.exit(f"curated entry for unknown lexer {identifier}")

    languages = []
    for identifier in sorted(LEXERS):
        _module, name, aliases, filenames, mimetypes = LEXERS[identifier]
        aliases = list(aliases)
        types = []
        for type_name in TYPE_IDENTIFIERS.get(identifier, []):
            if known is not None and type_name not in known and type_name not in OWN_TYPE_IDENTIFIERS:
                sys.stderr.write(f"note: {type_name} is not in shared-mime-info, left out\n")
                continue
            types.append(type_name)
        entry = {
            "identifier": identifier,
            "displayName": DISPLAY_NAMES.get(identifier, name),
            "aliases": aliases,
            "mimeTypes": list(mimetypes),
            "UTIStrings": types,
            "fileExtensions": file_extensions(filenames),
        }
        prefix, suffix = comment_delimiters(identifier)
        if prefix is not None:
            entry["commentPrefix"] = prefix
        if suffix is not None:
            entry["commentSuffix"] = suffix
        languages.append(entry)

    with open(out_path, "w", encoding="utf-8") as handle:
        handle.write("[\n")
        handle.write(",\n".join(json.dumps(entry, ensure_ascii=False) for entry in languages))
        handle.write("\n]\n")
    print(f"wrote {len(languages)} languages to {os.path.normpath(out_path)}")


if __name__ == "__main__":
    main()
