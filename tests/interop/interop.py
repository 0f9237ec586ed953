#!/usr/bin/env python3
"""Quillbox's exports as two independent readers see them. Each fixture (vCard 3.0 and 4.0,
written from the RFCs' examples) is imported by the real program into a group of its own and the
group exported again as vCard 3.0, vCard 4.0 and CSV. python3-vobject and ical.js read the
fixture and each vCard export; for every card, what each reader finds in the export must equal
what it finds in the fixture: FN, N, TEL and EMAIL with their types, ADR part by part, BDAY, ORG,
TITLE, URL, NOTE, NICKNAME and CATEGORIES. Python's csv module reads the CSV export, whose columns
must hold the fixture's values. Last, each vCard export imported into a new group gives back
every card byte for byte.

Exits 77 (skipped) when a reader is missing: script/test installs both.

usage: interop.py PROGRAM NPM_FOLDER
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
SKIPPED = 77

# What is compared, and the types that say nothing, which a card leaves out: every e-mail
# address is an internet one, every telephone a voice one unless said otherwise.
COMPARED = ("FN", "N", "TEL", "EMAIL", "ADR", "BDAY", "ANNIVERSARY", "ORG", "TITLE", "ROLE", "URL",
            "IMPP", "NOTE", "NICKNAME", "CATEGORIES")
NOISE = {"EMAIL": {"internet", "x400"}, "TEL": {"voice"}}
GOOGLE_HEADER = ["First Name", "Middle Name", "Last Name", "Phonetic First Name",
                 "Phonetic Middle Name", "Phonetic Last Name", "Name Prefix", "Name Suffix",
                 "Nickname", "File As", "Organization Name", "Organization Title",
                 "Organization Department", "Birthday", "Notes", "Photo", "Labels"]


class Failed(Exception):
    pass


def types_of(name, type_values, preferred):
    """The types of a property, lower case, without those that say nothing; PREF=1 as "pref"."""
    types = set()
    for value in type_values:
        for t in str(value).split(","):
            t = t.strip().lower()
            if t and t not in NOISE.get(name, set()):
                types.add(t)
    if preferred:
        types.add("pref")
    return tuple(sorted(types))


def plain(value):
    """A value as a comparable form: lists stay lists, strings stay strings."""
    if isinstance(value, (list, tuple)):
        return tuple(plain(v) for v in value)
    return "" if value is None else str(value)


def padded(parts, size):
    parts = tuple(parts)
    return parts + ("",) * (size - len(parts))


def says_nothing(name, value):
    """An N of empty parts, as vCard 3.0 must write for an organisation, is no name: 4.0 leaves
    it out."""
    return name == "N" and not any(value)


def entry(name, value, types):
    """One property as compared. A telephone number given as a tel: URI is compared without its
    scheme, as the card shows the number."""
    if name == "TEL" and isinstance(value, str) and value.lower().startswith("tel:"):
        value = value[4:]
    if name in ("BDAY", "ANNIVERSARY") and isinstance(value, str):
        # The same date in ISO 8601's basic or extended form, as readers give it.
        value = value.replace("-", "").replace(":", "")
    if name == "N":
        value = padded(value, 5)
    if name == "ADR":
        value = padded(value, 7)
    return (types if name in ("TEL", "EMAIL", "ADR") else (), value)


def read_vobject(path):
    import vobject
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    cards = []
    for card in vobject.readComponents(text):
        props = {}
        for line in card.getChildren():
            name = line.name.upper()
            if name not in COMPARED:
                continue
            value = line.value
            if name == "N":
                value = [value.family, value.given, value.additional, value.prefix, value.suffix]
                value = [",".join(v) if isinstance(v, list) else v for v in value]
            elif name == "ADR":
                value = [value.box, value.extended, value.street, value.city, value.region,
                         value.code, value.country]
                value = [",".join(v) if isinstance(v, list) else v for v in value]
            if says_nothing(name, value):
                continue
            types = types_of(name, line.params.get("TYPE", []), "PREF" in line.params)
            props.setdefault(name, []).append(entry(name, plain(value), types))
        cards.append(props)
    return cards


def read_icaljs(node, npm_folder, path):
    done = subprocess.run([node, os.path.join(HERE, "read_icaljs.cjs"), npm_folder, path],
                          capture_output=True, timeout=60)
    if done.returncode != 0:
        raise Failed(f"ical.js could not read {path}: {done.stderr.decode(errors='replace')}")
    cards = []
    for jcard in json.loads(done.stdout):
        props = {}
        for prop in jcard[1]:
            name = prop[0].upper()
            if name not in COMPARED:
                continue
            params = prop[1]
            type_values = params.get("type", [])
            if isinstance(type_values, str):
                type_values = [type_values]
            values = prop[3:]
            # A structured value is one list; a list of values (CATEGORIES) several entries.
            value = values[0] if len(values) == 1 else list(values)
            if isinstance(value, list) and name in ("N", "ADR", "ORG"):
                value = [",".join(v) if isinstance(v, list) else v for v in value]
            if says_nothing(name, value):
                continue
            types = types_of(name, type_values, "pref" in params)
            props.setdefault(name, []).append(entry(name, plain(value), types))
        cards.append(props)
    return cards


def by_name(cards, where):
    named = {}
    for props in cards:
        fn = props.get("FN", [((), "")])[0][1]
        if fn in named:
            raise Failed(f"{where}: two cards named {fn!r}")
        named[fn] = props
    return named


def compare(reader, fixture, export, source_cards, export_cards):
    source = by_name(source_cards, f"{reader}, {fixture}")
    exported = by_name(export_cards, f"{reader}, {export}")
    if sorted(source) != sorted(exported):
        raise Failed(f"{reader}: {export} holds the cards {sorted(exported)}, "
                     f"{fixture} {sorted(source)}")
    for fn, props in source.items():
        for name in COMPARED:
            wanted = sorted(props.get(name, []))
            found = sorted(exported[fn].get(name, []))
            if wanted != found:
                raise Failed(f"{reader}: {name} of {fn!r} in {export}: expected {wanted!r}, "
                             f"found {found!r}")


def label_types(label, name):
    """The types a CSV label stands for: "* Work" is pref and work, "Mobile" cell."""
    types = []
    for word in label.lower().split():
        types.append({"*": "pref", "mobile": "cell"}.get(word, word))
    return types_of(name, types, False)


def compare_csv(fixture, export, source_cards):
    """The CSV export's columns hold the fixture's values, as ical.js reads the fixture."""
    with open(export, encoding="utf-8", newline="") as f:
        text = f.read()
    rows = list(csv.reader(io.StringIO(text)))
    header = rows[0]
    if header[:len(GOOGLE_HEADER)] != GOOGLE_HEADER:
        raise Failed(f"{export}: the header is not Google's: {header[:len(GOOGLE_HEADER)]}")
    records = [dict(zip(header, row)) for row in rows[1:]]
    source = by_name(source_cards, fixture)
    if len(records) != len(source):
        raise Failed(f"{export}: {len(records)} rows for {len(source)} cards")

    def one(props, name, index=None):
        values = props.get(name, [])
        if not values:
            return ""
        value = values[0][1]
        if index is not None:
            return value[index] if isinstance(value, tuple) and index < len(value) else (
                value if index == 0 else "")
        return ",".join(value) if isinstance(value, tuple) else value

    def groups(record, what, parts):
        found = []
        n = 1
        while f"{what} {n} - {parts[0]}" in record:
            cells = [record[f"{what} {n} - {p}"] for p in parts]
            if any(cells):
                found.append(cells)
            n += 1
        return found

    for record in records:
        n = (record["Last Name"], record["First Name"], record["Middle Name"],
             record["Name Prefix"], record["Name Suffix"])
        fn = record["File As"] or " ".join(p for p in (n[3], n[1], n[2], n[0], n[4]) if p)
        if fn not in source:
            raise Failed(f"{export}: a row for {fn!r}, no such card in {fixture}")
        props = source[fn]

        def expect(what, found, wanted):
            if found != wanted:
                raise Failed(f"{export}: {what} of {fn!r}: expected {wanted!r}, found {found!r}")

        expect("the name", n, padded(props["N"][0][1] if "N" in props else (), 5))
        expect("Nickname", sorted(filter(None, (v.strip() for v in record["Nickname"].split(",")))),
               sorted(v for _, value in props.get("NICKNAME", [])
                      for v in (value if isinstance(value, tuple) else (value,))))
        expect("Organization Name", record["Organization Name"], one(props, "ORG", 0))
        # Google has one department: every unit of the organisation goes there.
        org = props.get("ORG", [((), "")])[0][1]
        expect("Organization Department", record["Organization Department"],
               ", ".join(u for u in org[1:] if u) if isinstance(org, tuple) else "")
        expect("Organization Title", record["Organization Title"], one(props, "TITLE"))
        expect("Birthday", record["Birthday"].replace("-", ""),
               one(props, "BDAY").replace("-", ""))
        # What has no column of Google's (a role, a KIND) leads the notes as the card writes it;
        # the note follows.
        note = "\n".join(v for _, v in props.get("NOTE", []))
        lines = record["Notes"].split("\n")
        expect("Notes", "\n".join(lines[len(lines) - len(note.split("\n")):]) if note else "",
               note)
        for _, role in props.get("ROLE", []):
            expect("Role", f"Role: {role}" in lines, True)
        expect("the anniversaries",
               sorted(value.replace("-", "") for label, value
                      in groups(record, "Event", ["Label", "Value"]) if label == "Anniversary"),
               sorted(v.replace("-", "") for _, v in props.get("ANNIVERSARY", [])))
        expect("the instant messengers",
               sorted(value for _, _, value in groups(record, "IM", ["Label", "Service", "Value"])),
               sorted(v for _, v in props.get("IMPP", [])))
        expect("Labels", sorted(filter(None, record["Labels"].split(" ::: "))),
               sorted(v for _, value in props.get("CATEGORIES", [])
                      for v in (value if isinstance(value, tuple) else (value,))))
        for what, name in (("E-mail", "EMAIL"), ("Phone", "TEL"), ("Website", "URL")):
            found = sorted((label_types(label, name) if name != "URL" else (), value)
                           for label, value in groups(record, what, ["Label", "Value"]))
            wanted = sorted(props.get(name, []))
            expect(what, found, wanted)
        adr_parts = ["PO Box", "Extended Address", "Street", "City", "Region", "Postal Code",
                     "Country"]
        found = sorted((label_types(cells[0], "ADR"), tuple(cells[1:]))
                       for cells in groups(record, "Address", ["Label"] + adr_parts))
        expect("the addresses", found, sorted(props.get("ADR", [])))


def main():
    program, npm_folder = sys.argv[1], sys.argv[2]
    node = shutil.which("node")
    try:
        import vobject  # noqa: F401
    except ImportError:
        print("interop: SKIPPED: python3-vobject is not installed (script/test installs it)")
        return SKIPPED
    if not node:
        print("interop: SKIPPED: node is not installed (script/test installs it)")
        return SKIPPED
    if not os.path.isfile(os.path.join(npm_folder, "node_modules", "ical.js", "package.json")):
        print(f"interop: SKIPPED: ical.js is not in {npm_folder} (script/test installs it)")
        return SKIPPED

    root = tempfile.mkdtemp(prefix="quillbox-interop-")
    try:
        app = os.path.join(root, "app")
        os.makedirs(app)
        copy = os.path.join(app, "quillbox10")
        shutil.copy2(program, copy)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("QT_")}
        env.update(HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"), LANG="C.UTF-8",
                   LC_ALL="C.UTF-8")

        def run(*args):
            done = subprocess.run([copy, *args], env=env, capture_output=True, timeout=120)
            if done.returncode != 0:
                raise Failed(f"quillbox10 {' '.join(args)}: status {done.returncode}, "
                             f"{done.stderr.decode(errors='replace')}")
            return done

        def cards_of(group):
            folder = os.path.join(app, "groups", group)
            found = {}
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name), "rb") as f:
                    found[name] = f.read()
            return found

        covered = set()
        fixtures = sorted(f for f in os.listdir(FIXTURES) if f.endswith(".vcf"))
        for fixture in fixtures:
            path = os.path.join(FIXTURES, fixture)
            group = os.path.splitext(fixture)[0]
            print(f"interop: {fixture}: imported, exported as vCard 3.0, vCard 4.0 and CSV")
            run("--import", path, "--group", group)
            source_vobject = read_vobject(path)
            source_icaljs = read_icaljs(node, npm_folder, path)
            for props in source_vobject + source_icaljs:
                covered.update(props)
            for format, suffix in (("vcard", "vcf"), ("vcard4", "vcf"), ("csv", "csv")):
                export = os.path.join(root, f"{group}.{format}.{suffix}")
                run("--export", group, "--format", format, "--output", export)
                if format == "csv":
                    compare_csv(fixture, export, source_icaljs)
                    continue
                compare("python3-vobject", fixture, export, source_vobject,
                        read_vobject(export))
                compare("ical.js", fixture, export, source_icaljs,
                        read_icaljs(node, npm_folder, export))
                # Imported again, the export gives back every card, byte for byte.
                again = f"{group}-{format}"
                run("--import", export, "--group", again)
                if cards_of(again) != cards_of(group):
                    raise Failed(f"{export} imported into a new group does not give back the "
                                 f"cards of {group} byte for byte")
        missing = set(COMPARED) - covered
        if missing:
            raise Failed(f"no fixture holds {sorted(missing)}: the check would prove nothing")
    except Failed as e:
        print(f"\ninterop: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("interop: both readers read every export as its source")
    return 0


if __name__ == "__main__":
    sys.exit(main())
