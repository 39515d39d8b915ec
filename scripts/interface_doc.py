#!/usr/bin/env python3
"""Writes docs/interface.md, the map of the binary interface, from the interface headers.

Every slot of a table that a host or the module calls across the boundary, and every function
of the export and the shared.dll imports, carries a contract comment right above its
declaration (it may wrap over several comment lines):

    // [audio-thread] [borrows list, track] throws: std::bad_alloc, pass-through

The tags are defined once, in THREADS, OWNERSHIP and FAILURES below, which open the page.
Slots are numbered as Microsoft's compiler lays out the tables the player calls: inherited
slots first, then the class's own in declaration order, except that overloads of one name
stand together at the first one's place, in reverse order.

    interface_doc.py            rewrite docs/interface.md
    interface_doc.py --check    fail if a slot has no valid tag, if the outside view
                                (kit/include/trelvo/trelvo.h) and the headers disagree on a
                                table (slot names, MSVC order, count, parameters) or a GUID's
                                bytes, if the MSVC host's own declarations and the view disagree,
                                or if docs/interface.md is not what the headers give
    interface_doc.py --check-tags HEADER...   only the tag rules, on other headers
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PAGE = ROOT / "docs" / "interface.md"
MSVC_HOST = ROOT / "tests" / "msvc_host" / "interfaces.h"
VIEW = ROOT / "kit" / "include" / "trelvo" / "trelvo.h"
GUIDS = ROOT / "services" / "interface_guids.h"
AUTHORING = ROOT / "docs" / "authoring.md"

# In the page's order: what a host calls first, then what the module calls.
HEADERS = [
    "module/module_client_interface.h",
    "module/module_client.h",
    "services/service_base.h",
    "services/service_factory.h",
    "module/component_version.h",
    "audio/dsp_entry.h",
    "audio/dsp.h",
    "foundation/string_base.h",
    "audio/audio_chunk.h",
    "audio/dsp_preset.h",
    "audio/abort_callback.h",
    "host/host_objects.h",
    "host/shared_imports.h",
]

# The MSVC host declares the client's table under the concrete class's name.
MSVC_NAMES = {"module_client_interface": "module_client"}

THREADS = {
    "any-thread": "any thread, also while other calls run on other threads, except the pairs "
    "that the header's comment says the caller keeps apart",
    "audio-thread": "the thread that drives this effect instance: one thread at a time per "
    "instance (the host keeps calls to one instance apart; it may change threads between calls)",
    "dialog-thread": "the thread of the module's modal settings dialog: the thread that calls "
    "`edit_preset` or `edit_preset_live`, on which the dialog runs; that call returns only "
    "once the dialog has closed",
    "caller-thread": "an object handed over by a call (a host's block, string, preset, stream, "
    "abort signal, or the module's own handed to the host) is called only on the thread of "
    "that call, and only while it runs",
    "never-called": "a slot of the host's table that the module never calls; it needs no "
    "further tags",
}

OWNERSHIP = [
    ("borrows a, b", "the arguments stay the caller's; the callee uses them only during the "
     "call and keeps nothing of them"),
    ("copies a", "the callee keeps its own copy of the data behind `a`; `a` itself is borrowed"),
    ("keeps a until E", "the callee keeps the pointer `a` after the call, until E; the caller "
     "keeps the object alive that long"),
    ("fills a", "the callee writes its result into the caller's object `a` (a string's text "
     "replaced, a preset assigned, a GUID or a buffer written); a pointer result is `a` itself"),
    ("adds-ref a", "the callee adds one reference to its object, which the caller then owns: "
     "assigned into the caller's `service_ref` `a`, or on `this`"),
    ("drops-ref this", "drops one of the caller's references; the drop that reaches 0 destroys "
     "the object before the call returns"),
    ("lends result until E", "the result points at the callee's own storage, valid until E "
     "(`change`: the callee's next change; `return`: the return of the call that handed the "
     "callee over; `unload`: the module's unload; or the named operation); the caller never "
     "frees it"),
]

EXCEPTIONS = {
    "std::bad_alloc",
    "std::invalid_argument",
    "exception_win32",
    "trelvo_io::exception_io_data",
    "trelvo_io::exception_io_data_truncation",
    "trelvo_io::exception_aborted",
    "corvil::exception_overflow",
}

FAILURES = [
    ("nothrow", "no exception leaves the call"),
    ("throws: A, B", "these may leave the call, each an exception class as a host catches it "
     "(by class and base chain), or:"),
    ("throws: ..., pass-through", "whatever a host object that the call uses throws comes out "
     "unchanged, after the module's cleanups"),
    ("throws: ..., any", "on an interface that the host implements too: a host's object may "
     "throw classes of its own; the module passes them on as `pass-through`"),
]


class TagError(Exception):
    pass


def tags_text():
    lines = [
        "## Contract tags",
        "",
        "Each slot's contract is one comment right above its declaration in the header, in this "
        "form (searchable: `grep -rn '\\[audio-thread\\]' audio/`):",
        "",
        "```",
        "// [thread] [ownership]... nothrow | throws: class, ...",
        "```",
        "",
        "Thread, exactly one, first:",
        "",
    ]
    lines += [f"- `[{name}]`: {text}." for name, text in THREADS.items()]
    lines += ["", "Ownership, none or more, for every pointer or reference that the call takes or returns:", ""]
    lines += [f"- `[{form}]`: {text}." for form, text in OWNERSHIP]
    lines += ["", "Failure, exactly one, last:", ""]
    lines += [f"- `{form}`: {text}" + ("" if text.endswith(":") else ".") for form, text in FAILURES]
    lines += ["", "Exception classes named: " + ", ".join(f"`{e}`" for e in sorted(EXCEPTIONS)) + "."]
    return lines


# ---- reading the headers ----


def strip_line_comment(line):
    return re.sub(r"//.*", "", line)


def params_of(declaration):
    """(type, name) of each parameter of a declaration's first parameter list."""
    start = declaration.index("(")
    depth, end = 0, start
    for end in range(start, len(declaration)):
        if declaration[end] == "(":
            depth += 1
        elif declaration[end] == ")":
            depth -= 1
            if depth == 0:
                break
    inside = declaration[start + 1:end].strip()
    if not inside:
        return []
    parts, depth, current = [], 0, ""
    for ch in inside:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    parts.append(current)
    result = []
    for part in parts:
        m = re.match(r"(.*?)(\w+)\s*$", part.strip())
        result.append((m.group(1).strip(), m.group(2)))
    return result


def name_and_result(declaration):
    head = declaration[: declaration.index("(")]
    m = re.match(r"(.*?)(\w+)\s*$", head)
    result = m.group(1)
    for word in ("virtual", 'extern "C"', "ZELKIN_EXPORT", "ZELKIN_SHARED_IMPORT"):
        result = result.replace(word, "")
    return m.group(2), " ".join(result.split())


def check_tag(tag, declaration):
    """Validates one contract against the declaration; returns nothing or raises TagError."""
    m = re.match(r"^((?:\[[^\]]+\]\s*)+)(.*)$", tag)
    if not m:
        raise TagError("no tag: the contract comment must start with a [thread] tag")
    groups = re.findall(r"\[([^\]]+)\]", m.group(1))
    failure = m.group(2).strip()
    if groups[0] not in THREADS:
        raise TagError(f"first tag [{groups[0]}] is not a thread tag ({', '.join(THREADS)})")
    params = params_of(declaration)
    names = {n for _, n in params}
    if groups[0] == "never-called":
        if len(groups) > 1 or failure:
            raise TagError("[never-called] stands alone")
        return
    mentioned = set()
    lends = fills = False
    for group in groups[1:]:
        words = group.split(None, 1)
        kind, rest = words[0], (words[1] if len(words) > 1 else "")
        if kind in ("borrows", "copies", "fills"):
            subjects = [s.strip() for s in rest.split(",")]
            fills = fills or kind == "fills"
        elif kind == "keeps":
            k = re.match(r"(.+?) until \S.*$", rest)
            if not k:
                raise TagError(f"[{group}]: keeps a, b until EVENT")
            subjects = [s.strip() for s in k.group(1).split(",")]
        elif kind in ("adds-ref", "drops-ref"):
            subjects = [rest.strip()]
            if kind == "drops-ref" and subjects != ["this"]:
                raise TagError(f"[{group}]: drops-ref this")
        elif kind == "lends":
            if not re.match(r"result until \S", rest):
                raise TagError(f"[{group}]: lends result until EVENT")
            lends, subjects = True, []
        elif kind in THREADS:
            raise TagError(f"[{group}]: only one thread tag")
        else:
            raise TagError(f"[{group}] is not a tag of the page")
        for s in subjects:
            if s != "this" and s not in names:
                raise TagError(f"[{group}] names {s!r}, which is not a parameter")
        mentioned.update(subjects)
    for ptype, pname in params:
        if ("*" in ptype or "&" in ptype) and pname not in mentioned:
            raise TagError(f"parameter {pname!r} ({ptype}) has no ownership tag")
    _, result = name_and_result(declaration)
    if "*" in result and not (lends or fills):
        raise TagError("the pointer result needs [lends result until ...] or [fills ...]")
    if failure == "nothrow":
        return
    f = re.match(r"^throws: (.+)$", failure)
    if not f:
        raise TagError(f"failure {failure!r}: nothrow, or throws: class, ...")
    for item in (i.strip() for i in f.group(1).split(",")):
        if item not in EXCEPTIONS and item not in ("any", "pass-through"):
            raise TagError(f"throws {item!r}: not an exception class of the page")


class Slot:
    def __init__(self, declaration, tag, path, line):
        self.declaration, self.tag, self.path, self.line = declaration, tag, path, line
        self.name, _ = name_and_result(declaration)

    def signature(self):
        text = re.sub(r"^(virtual|extern \"C\" ZELKIN_EXPORT|ZELKIN_SHARED_IMPORT)\s+", "", self.declaration)
        return re.sub(r"\s*(= 0)?;$", "", text)


class Interface:
    def __init__(self, name, base, comment, path):
        self.name, self.base, self.comment, self.path = name, base, comment, path
        self.slots, self.guid, self.has_overrides = [], None, False


def contract_of(comments):
    """The contract: from the comment line that starts with '[' to the declaration."""
    for i, text in enumerate(comments):
        if text.startswith("["):
            return " ".join(comments[i:])
    return None


def read_header(path, errors):
    """(interfaces, functions) declared in one header; tag problems are added to errors."""
    interfaces, functions = [], []
    lines = (ROOT / path).read_text().split("\n")
    comments, current, depth, pending, pending_line = [], None, 0, None, 0
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        if pending is not None:
            pending += " " + stripped
            if stripped.endswith(";"):
                finish(pending, comments_at_start, path, pending_line, current, functions, errors)
                pending = None
            continue
        if stripped.startswith("//"):
            comments.append(stripped[2:].strip())
            continue
        c = re.match(r"^(?:class|struct) (\w+)(?: final)?(?: : public (\w+))? \{", stripped)
        if c and current is None and depth == 0:
            current = Interface(c.group(1), c.group(2), [t for t in comments if not t.startswith("[")], path)
            depth = 1
            comments = []
            continue
        code = strip_line_comment(line)
        if current is not None:
            if depth == 1 and stripped.startswith("virtual "):
                pending, pending_line, comments_at_start = stripped, number, comments
                if stripped.endswith(";"):
                    finish(pending, comments, path, number, current, functions, errors)
                    pending = None
            elif depth == 1 and re.search(r"\boverride\b", code):
                current.has_overrides = True
            elif depth == 1:
                g = re.match(r"static constexpr GUID interface_guid = interface_guids::(\w+);", stripped)
                if g:
                    current.guid = g.group(1)
            depth += code.count("{") - code.count("}")
            if depth == 0:
                interfaces.append(current)
                current = None
        elif re.match(r"^(extern \"C\" ZELKIN_EXPORT|ZELKIN_SHARED_IMPORT) ", stripped):
            pending, pending_line, comments_at_start = stripped, number, comments
            if stripped.endswith(";"):
                finish(pending, comments, path, number, None, functions, errors)
                pending = None
        comments = []
    return interfaces, functions


def finish(declaration, comments, path, line, interface, functions, errors):
    tag = contract_of(comments)
    slot = Slot(declaration, tag, path, line)
    try:
        if tag is None:
            raise TagError("no tag: the slot needs a contract comment right above it")
        check_tag(tag, declaration)
    except TagError as e:
        errors.append(f"{path}:{line}: {slot.name}: {e}")
    (interface.slots if interface is not None else functions).append(slot)


def msvc_order(slots):
    """Microsoft's order of a class's own slots: overloads grouped, in reverse, at the first."""
    order, seen = [], set()
    for slot in slots:
        if slot.name in seen:
            continue
        seen.add(slot.name)
        order += reversed([s for s in slots if s.name == slot.name])
    return order


def read_all(errors):
    interfaces, exports, imports = [], [], []
    for path in HEADERS:
        found, functions = read_header(path, errors)
        interfaces += [i for i in found if (i.slots or i.base) and not i.has_overrides]
        for f in functions:
            (imports if "ZELKIN_SHARED_IMPORT" in f.declaration else exports).append(f)
    return interfaces, exports, imports


def guid_texts():
    text = GUIDS.read_text()
    return dict((m.group(2), m.group(1)) for m in re.finditer(r"// (\{[0-9A-F-]+\})\n.*? GUID (\w+) =", text))


# ---- the obligations of docs/authoring.md ----


def obligation_slots():
    """[(id, [names in backticks on its Slots line], every_slot)] from docs/authoring.md."""
    result, current, text = [], None, None
    for line in AUTHORING.read_text().split("\n") + ["#"]:
        m = re.match(r"^#### (O-[a-z0-9-]+)\s*$", line)
        if m or line.startswith("#") or line.startswith("Why:"):
            if current and text is not None:
                names = [re.sub(r"\(.*\)$", "", n) for n in re.findall(r"`([^`]+)`", text)]
                result.append((current, names, text.lower().startswith("every slot")))
            current, text = (m.group(1) if m else None), None
            if m:
                continue
        if current and line.startswith("Slots:"):
            text = line[len("Slots:"):].strip()
        elif current and text is not None and line.strip():
            text += " " + line.strip()
    return result


def obligations_of_slot(interface, slot, obligations):
    """The ids whose Slots line names `slot` of `interface`, or the interface as a whole."""
    ids = []
    for oid, names, every in obligations:
        if every:
            continue
        for n in names:
            owner, _, name = n.rpartition("::")
            if (name == slot and owner in ("", interface)) or (not owner and name == interface):
                ids.append(oid)
                break
    return ids


def obligation_links(ids):
    return ", ".join(f"[{i}](authoring.md#{i.lower()})" for i in ids)


# ---- the page ----


def cell(text):
    return "`" + text.replace("|", "\\|") + "`"


def write_page():
    errors = []
    interfaces, exports, imports = read_all(errors)
    by_name = {i.name: i for i in interfaces}
    guids = guid_texts()
    obligations = obligation_slots()

    def table_size(interface):
        base = by_name.get(interface.base)
        return (table_size(base) if base else 0) + len(interface.slots)

    out = [
        "# The binary interface",
        "",
        "<!-- Written by scripts/interface_doc.py from the headers; edit the headers and run it. -->",
        "",
        "Everything that `dsp_zelkin.dll` and its host call of each other: the export, the tables "
        "of operations of the objects they hand each other, and the functions of `shared.dll`. A "
        "host calls a slot by its position in the object's table, so the order below is the "
        "interface. None of these interfaces has a virtual destructor; the calling convention and "
        "the exceptions that cross are described in [boundary.md](boundary.md). This repository's "
        "hosts include [module/module_client_interface.h](../module/module_client_interface.h) for "
        "the client object; what each operation does is said in its header, right above the contract. "
        "A component or host of another hand compiles against the outside view "
        "[kit/include/trelvo/trelvo.h](../kit/include/trelvo/trelvo.h) instead: plain C11 and C++17, "
        "every table below in its slot order, checked against these headers.",
        "",
        "What a component owes a player at each slot, whatever it does, is in "
        "[authoring.md](authoring.md); each slot below links its obligations there. Every slot: " +
        obligation_links([oid for oid, _, every in obligations if every]) + ".",
        "",
    ]
    out += tags_text()
    out += [
        "",
        "## Slot numbers",
        "",
        "Slots are numbered from 0 as Microsoft's compiler lays out the tables, which is what the "
        "player calls: the base interface's slots first, then the interface's own in declaration "
        "order, except that overloads of one name stand together at the first one's place in "
        "reverse order. GCC, which builds the module, keeps declaration order; where that gives "
        "another number it is noted below the table.",
        "",
        "## Interfaces",
        "",
        "| interface | header | base | GUID | slots |",
        "|---|---|---|---|---|",
    ]
    for i in interfaces:
        guid = guids.get(i.guid, "") if i.guid else ""
        out.append(f"| [`{i.name}`](#{i.name}) | [{i.path}](../{i.path}) | {('`' + i.base + '`') if i.base else ''} "
                   f"| {guid} | {table_size(i)} |")
    out += [
        "| [`trelvo_get_interface`](#export) | [module/module_client.h](../module/module_client.h) | | | export |",
        "| [`shared.dll`](#imports-from-shareddll) | [host/shared_imports.h](../host/shared_imports.h) | | | imports |",
        "",
    ]
    for i in interfaces:
        base = by_name.get(i.base)
        start = table_size(base) if base else 0
        out += [f"### {i.name}", ""]
        if i.comment:
            out += [" ".join(i.comment), ""]
        facts = [f"Header [{i.path}](../{i.path})."]
        if i.base:
            own = "slot 0 is" if start == 1 else f"slots 0–{start - 1} are"
            facts.append(f"Base `{i.base}`: {own} its slots, in its order.")
        if i.guid:
            facts.append(f"`interface_guid` {guids[i.guid]}.")
        out += [" ".join(facts), ""]
        if not i.slots:
            out += ["No slots of its own.", ""]
            continue
        out += ["| slot | operation | contract | obligations |", "|---|---|---|---|"]
        msvc = msvc_order(i.slots)
        for n, slot in enumerate(msvc):
            links = obligation_links(obligations_of_slot(i.name, slot.name, obligations))
            out.append(f"| {start + n} | {cell(slot.signature())} | {cell(slot.tag or '')} | {links} |")
        gcc_moves = [f"{cell(s.signature())} in slot {start + i.slots.index(s)}"
                     for n, s in enumerate(msvc) if i.slots.index(s) != n]
        out.append("")
        if gcc_moves:
            out += ["GCC puts " + " and ".join(gcc_moves) + "; the overloads hand out the same pointer, so either "
                    "slot answers either caller (see boundary.md).", ""]
    out += ["## Export", "",
            "`dsp_zelkin.dll` exports one function by this name, undecorated, C calling convention.", "",
            "| function | contract | obligations |", "|---|---|---|"]
    out += [f"| {cell(f.signature())} | {cell(f.tag or '')} | "
            f"{obligation_links(obligations_of_slot('', f.name, obligations))} |" for f in exports]
    out += ["", "## Imports from shared.dll", "",
            "The module imports these by name from the host's helper library (C calling convention, "
            "undecorated names).", "", "| function | contract |", "|---|---|"]
    out += [f"| {cell(f.signature())} | {cell(f.tag or '')} |" for f in imports]
    out += ["", "## Not in the tables", "",
            "- `host_api`: opaque; the module stores the pointer the export receives and never calls it.",
            "- `config_load_entry` and `config_save_entry` (config/config_registry.h): the module's own "
            "registries of configuration variables, called only inside the module.",
            "- The slots that `dsp_impl_base_t` adds after `dsp_v2`'s (`on_track_end`, `on_playback_end`, "
            "`process_block`): the effect base calls them, never a host.",
            ""]
    return "\n".join(out), errors, interfaces


# ---- the outside views: kit/include/trelvo/trelvo.h and the MSVC host's declarations ----


def guid_bytes(initializer):
    """The 16 bytes in memory of a GUID initializer {0x..., 0x..., 0x..., {8 bytes}}."""
    numbers = [int(n, 16) for n in re.findall(r"0x([0-9A-Fa-f]+)", initializer)]
    if len(numbers) != 11:
        raise ValueError(f"not a GUID: {initializer}")
    return (numbers[0].to_bytes(4, "little") + numbers[1].to_bytes(2, "little") + numbers[2].to_bytes(2, "little")
            + bytes(numbers[3:]))


def module_guids():
    """Interface GUID name -> bytes, from services/interface_guids.h; each checked against its comment."""
    found = {}
    for m in re.finditer(r"// \{([0-9A-F-]+)\}\n.*? GUID (\w+) = (\{.*?\}\});", GUIDS.read_text()):
        text, name, value = m.groups()
        a, b, c, d, e = text.split("-")
        if guid_bytes(value) != (bytes.fromhex(a)[::-1] + bytes.fromhex(b)[::-1] + bytes.fromhex(c)[::-1]
                                 + bytes.fromhex(d + e)):
            raise ValueError(f"services/interface_guids.h: {name}'s bytes differ from its comment {{{text}}}")
        found[name] = guid_bytes(value)
    return found


def module_tables(interfaces):
    """Interface -> its whole table in MSVC order: (name, parameter count, const) per slot."""
    by_name = {i.name: i for i in interfaces}

    def table(interface):
        base = by_name.get(interface.base)
        own = [(s.name, len(params_of(s.declaration)), s.declaration.rstrip("; =0").endswith("const"))
               for s in msvc_order(interface.slots)]
        return (table(base) if base else []) + own

    return {MSVC_NAMES.get(i.name, i.name): table(i) for i in interfaces}


def view_name(slot, table):
    """The view's member for a module slot: overloads of one name are told apart by `_const`."""
    name, _, const = slot
    overloaded = sum(1 for other in table if other[0] == name) > 1
    return name + "_const" if overloaded and const else name


def read_view(path):
    """(tables, guids, text) of the C view: struct NAME_table members in order, with their counts of
    parameters after self; the trelvo_guid_NAME constants' bytes."""
    text = Path(path).read_text()
    tables = {}
    for m in re.finditer(r"typedef struct trelvo_(\w+)_table \{(.*?)\} trelvo_\1_table;", text, re.S):
        members = []
        for decl in re.findall(r"\(TRELVO_THISCALL\s*\*\s*\w+\)\(.*?\);", " ".join(m.group(2).split())):
            member = re.match(r"\(TRELVO_THISCALL\s*\*\s*(\w+)\)", decl).group(1)
            params = re.sub(r"TRELVO_SELF\([^)]*\)", "", decl[decl.index(")(") + 2:-2])
            members.append((member, len([p for p in params.split(",") if p.strip()])))
        tables[m.group(1)] = members
    guids = {m.group(1): guid_bytes(m.group(2))
             for m in re.finditer(r"static const trelvo_guid trelvo_guid_(\w+) = (\{.*?\}\});", text)}
    return tables, guids, text


def read_msvc_host(path):
    """(tables, guids) of the MSVC host's classes: whole tables in MSVC order, by slot name."""
    text = Path(path).read_text()
    classes, current = {}, None
    for line in text.split("\n"):
        c = re.match(r"^class (\w+)(?: : public (\w+))? \{", line.strip())
        if c:
            current = classes.setdefault(c.group(1), (c.group(2), []))
        m = re.match(r"^\s*virtual .*?(\w+)\(", line)
        if m and current is not None:
            current[1].append(m.group(1))

    def table(name):
        base, own = classes[name]
        order, seen = [], set()
        for slot in own:  # Microsoft's grouping of overloads, as msvc_order
            if slot not in seen:
                seen.add(slot)
                order += [slot] * own.count(slot)
        return (table(base) if base else []) + order

    guids = {m.group(1): guid_bytes(m.group(2))
             for m in re.finditer(r"constexpr GUID (\w+) = (\{.*?\}\});", text)}
    return {name: table(name) for name in classes}, guids


def view_disagreements(interfaces, view=VIEW, msvc_host=MSVC_HOST):
    """The C view against the module's headers (slot names, MSVC order, count, parameters, GUID
    bytes, the export and protocol), and the MSVC host's declarations against the view."""
    problems = []
    tables, view_guids, text = read_view(view)
    where = Path(view).name
    expected = module_tables(interfaces)
    for name, slots in expected.items():
        if name not in tables:
            problems.append(f"{where}: no table trelvo_{name}_table for {name}")
            continue
        want = [(view_name(s, slots), s[1]) for s in slots]
        if [m for m, _ in tables[name]] != [m for m, _ in want]:
            problems.append(f"{where}: trelvo_{name}_table has {[m for m, _ in tables[name]]}, "
                            f"the headers in MSVC order {[m for m, _ in want]}")
        else:
            for (member, count), (_, wanted) in zip(tables[name], want):
                if count != wanted:
                    problems.append(f"{where}: trelvo_{name}_table.{member} takes {count} parameters after self, "
                                    f"the header's {wanted}")
    for name in sorted(set(tables) - set(expected)):
        problems.append(f"{where}: trelvo_{name}_table is no interface of the headers")
    guids = module_guids()
    for name, value in guids.items():
        if view_guids.get(name) != value:
            problems.append(f"{where}: trelvo_guid_{name} is not the bytes of services/interface_guids.h")
    for name in sorted(set(view_guids) - set(guids)):
        problems.append(f"{where}: trelvo_guid_{name} is no interface GUID of services/interface_guids.h")
    protocol = re.search(r"protocol_version\(\) \{ return (\d+); \}", (ROOT / "module/module_client.cpp").read_text())
    if not re.search(rf"#define TRELVO_PROTOCOL_VERSION {protocol.group(1)}\n", text):
        problems.append(f"{where}: TRELVO_PROTOCOL_VERSION is not {protocol.group(1)}, the module's protocol")
    if '#define TRELVO_EXPORT_NAME "trelvo_get_interface"' not in text or "trelvo_get_interface_fn" not in text:
        problems.append(f"{where}: the export trelvo_get_interface and its type trelvo_get_interface_fn")

    host_tables, host_guids = read_msvc_host(msvc_host)
    host = Path(msvc_host).name
    for name, members in tables.items():
        slots = [m for m, _ in members]
        plain = [m[: -len("_const")] if m.endswith("_const") and m[: -len("_const")] in slots else m for m in slots]
        if name not in host_tables:
            problems.append(f"{host}: no class {name}, which {where} declares")
        elif host_tables[name] != plain:
            problems.append(f"{host}: {name} has {host_tables[name]}, {where} {plain}")
    for name, value in view_guids.items():
        if host_guids.get(name) != value:
            problems.append(f"{host}: guids::{name} is not the bytes of {where}")
    return problems


def main(argv):
    if argv[:1] == ["--check-tags"]:
        errors = []
        for path in argv[1:]:
            read_header(str(Path(path).resolve()), errors)
        print("\n".join(errors) if errors else "every slot has a valid tag")
        return 1 if errors else 0
    page, errors, interfaces = write_page()
    if argv[:1] == ["--check"]:
        errors += view_disagreements(interfaces)
        if not PAGE.exists() or PAGE.read_text() != page:
            errors.append("docs/interface.md differs from the headers: run python3 scripts/interface_doc.py")
        print("\n".join(errors) if errors else "docs/interface.md matches the headers")
        return 1 if errors else 0
    if errors:
        print("\n".join(errors))
        return 1
    PAGE.write_text(page)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
