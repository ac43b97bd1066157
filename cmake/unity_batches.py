#!/usr/bin/env python3
"""Checks the batches of a unity build for functions that two of their sources define.

In a batch, the sources share one translation unit: two file-local functions of one name in one
namespace become one overload set, and a call may reach the neighbour's function where it
compiled against its own before, without an error. A function name that two sources of one
batch define at the top level of the same namespace is therefore reported.

usage: unity_batches.py BUILD_DIR [--exclude-list FILE]
  BUILD_DIR       a configured build folder with WENDLOW_UNITY_BUILD=ON
  --exclude-list  instead of failing, add the later source of each pair to FILE (the CMake list
                  of sources compiled on their own) and print what was added
Exits 1 when a batch holds such a pair (and no list is given).
"""
import pathlib
import re
import sys

# A definition at the start of a line: a return type, then the name and its parameters. Member
# definitions (Class::name) and macros (ALL_CAPS) are left out.
DEFINITION = re.compile(
    r"^(?:(?:static|inline|constexpr|consteval|template\s*<[^>]*>)\s+)*"
    r"(?!return\b|if\b|for\b|while\b|switch\b|case\b|else\b|do\b|using\b|typedef\b|namespace\b|"
    r"class\b|struct\b|enum\b|union\b|template\b|friend\b|operator\b|delete\b|throw\b)"
    r"[A-Za-z_][\w:<>,*&\s]*?[\s*&]([a-z_]\w*)\s*\((?:[^;]*$|.*\{.*$)")
UNITY_INCLUDE = re.compile(r'^#include\s+"([^"]+)"')


NAMESPACE_OPEN = re.compile(r"^(?:inline\s+)?namespace\s*([\w:]*)\s*\{\s*(?://.*)?$")
NAMESPACE_CLOSE = re.compile(r"^\}\s*//\s*namespace\b")


def defined_names(source: pathlib.Path) -> set:
    """(namespace, name) of the functions the source defines at a namespace's top level; the
    anonymous namespace counts as the one around it."""
    names = set()
    try:
        text = source.read_text(encoding="utf-8", errors="replace")
    except OSError:
        return names
    scope = []
    for line in text.splitlines():
        opened = NAMESPACE_OPEN.match(line)
        if opened:
            scope.append(opened.group(1))
            continue
        if NAMESPACE_CLOSE.match(line):
            if scope:
                scope.pop()
            continue
        if not line or line[0].isspace() or line.startswith(("#", "//", "}")):
            continue
        m = DEFINITION.match(line)
        if m and not re.search(r"::\s*" + re.escape(m.group(1)) + r"\s*\(", line):
            names.add(("::".join(n for n in scope if n), m.group(1)))
    return names


def batches(build: pathlib.Path):
    # The batches of the current configuration (a folder may still hold those of an earlier one).
    ninja = (build / "build.ninja").read_text(encoding="utf-8", errors="replace")
    current = set()
    for name in re.findall(r"[\w/.+-]*/Unity/unity_\d+_cxx\.cxx", ninja):
        path = (pathlib.Path(name) if name.startswith("/") else build / name).resolve()
        if path.exists():
            current.add(path)
    for unity in sorted(current):
        members = []
        for line in unity.read_text(encoding="utf-8", errors="replace").splitlines():
            m = UNITY_INCLUDE.match(line)
            if m:
                members.append(pathlib.Path(m.group(1)))
        yield unity, members


def clashes(build: pathlib.Path):
    """(batch, name, first source, later source) for every name two sources of a batch define."""
    for unity, members in batches(build):
        seen = {}
        for source in members:
            for key in sorted(defined_names(source)):
                if key in seen and seen[key] != source:
                    yield unity, "::".join(k for k in key if k), seen[key], source
                else:
                    seen.setdefault(key, source)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = pathlib.Path(argv[1])
    exclude_list = pathlib.Path(argv[argv.index("--exclude-list") + 1]) if "--exclude-list" in argv else None
    found = list(clashes(build))
    if exclude_list is None:
        for unity, name, first, later in found:
            print(f"{unity.relative_to(build)}: {name}() is defined in {first} and in {later}")
        return 1 if found else 0
    root = exclude_list.resolve().parent.parent
    text = exclude_list.read_text(encoding="utf-8")
    listed = set(re.findall(r"^  (\S+)$", text, re.M))
    added = sorted({str(later.resolve().relative_to(root)) for _, _, _, later in found} - listed)
    if added:
        entries = sorted(listed | set(added))
        head = text[: text.index("set(WENDLOW_UNITY_EXCLUSIONS")]
        exclude_list.write_text(head + "set(WENDLOW_UNITY_EXCLUSIONS\n" + "".join(f"  {e}\n" for e in entries) + ")\n",
                                encoding="utf-8")
    for a in added:
        print("excluded", a)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
