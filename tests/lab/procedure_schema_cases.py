"""The procedure file's schema and its reader agree.

Usage: procedure_schema_cases.py SCHEMA PROCEDURE_READ FILE_OR_FOLDER...

Every FILE (valid procedures: the examples, the shipped ones; a folder's
*.json; of a README.md, the json block of its "Procedure file" section) must be
accepted by both. Then the schema is walked beside each of them (following
$ref, the branches of anyOf and oneOf the file takes, if/then, properties and
items) and, for each constraint met (a type, enum, const, bound, length,
pattern, item count, required key, additionalProperties, a not), a copy of
the file that breaks just that constraint is written: each copy the schema
refuses must be refused by the reader too (PROCEDURE_READ, one line per
file), and every constraint the schema holds must have been broken so at
least once. Last, what only the reader can tell (READER_ONLY): each such copy
is valid to the schema and refused by the reader.
"""
import copy
import json
import os
import re
import subprocess
import sys
import tempfile

from jsonschema import validators

schema_path, reader, *given = sys.argv[1:]
valid_files = []
readme_folder = tempfile.TemporaryDirectory()
for path in given:
    if path.endswith(".md"):
        with open(path, encoding="utf-8") as f:
            section = f.read().split("### Procedure file\n", 1)[1]
        start = section.index("```json\n") + len("```json\n")
        valid_files.append(os.path.join(readme_folder.name, "readme-procedure.json"))
        with open(valid_files[-1], "w", encoding="utf-8") as f:
            f.write(section[start:section.index("```\n", start)])
    elif os.path.isdir(path):
        valid_files += sorted(os.path.join(path, n) for n in os.listdir(path) if n.endswith(".json"))
    else:
        valid_files.append(path)
with open(schema_path, encoding="utf-8") as f:
    SCHEMA = json.load(f)
Validator = validators.validator_for(SCHEMA)
Validator.check_schema(SCHEMA)
VALIDATOR = Validator(SCHEMA)

CONSTRAINTS = ("type", "enum", "const", "minimum", "maximum", "exclusiveMinimum", "minLength", "maxLength", "pattern",
               "minItems", "maxItems", "not")


def pointer(path):
    return "#" + "".join("/" + str(p) for p in path)


def every_constraint(node, path):
    """(schema pointer, keyword[, detail]) of each constraint in the file."""
    if not isinstance(node, dict):
        return
    for keyword, value in node.items():
        here = path + [keyword]
        if keyword in CONSTRAINTS:
            yield (pointer(path), keyword)
        elif keyword == "required":
            for name in value:
                yield (pointer(path), "required", name)
        elif keyword == "additionalProperties" and value is False:
            yield (pointer(path), "additionalProperties")
        elif keyword in ("properties", "$defs"):
            for name, sub in value.items():
                yield from every_constraint(sub, here + [name])
        elif keyword in ("anyOf", "oneOf"):
            for i, sub in enumerate(value):
                yield from every_constraint(sub, here + [i])
        elif keyword in ("then", "items"):
            # An if is a condition, not a constraint.
            yield from every_constraint(value, here)


def valid(instance, node):
    return VALIDATOR.evolve(schema=node).is_valid(instance)


def wrong_type(allowed):
    for value, kind in (({}, "object"), ("x", "string"), (True, "boolean"), ([], "array"), (1.5, "number")):
        if kind != allowed and not (allowed == "number" and kind == "integer"):
            return value
    return None


def other_value(values):
    return next(c for c in ("zz-not-a-value", 123456, False, None) if c not in values)


def breaking_text(pattern, text):
    """A text close to text that the pattern does not find."""
    return next(c for c in ("!" + text, " ", text + "\u0007", "") if not re.search(pattern, c))


def number(instance, value):
    return int(value) if isinstance(instance, int) and float(value).is_integer() else value


def breaks(node, instance):
    """(keyword, the value breaking it) for each constraint of node on instance."""
    is_number = isinstance(instance, (int, float)) and not isinstance(instance, bool)
    for keyword, value in node.items():
        if keyword == "type":
            yield "type", wrong_type(value)
        elif keyword == "enum":
            yield "enum", other_value(value)
        elif keyword == "const":
            yield "const", other_value([value])
        elif keyword == "minimum" and is_number:
            yield "minimum", number(instance, value - 1)
        elif keyword == "maximum" and is_number:
            yield "maximum", number(instance, value + 1)
        elif keyword == "exclusiveMinimum" and is_number:
            yield "exclusiveMinimum", number(instance, value)
        elif keyword == "minLength" and isinstance(instance, str) and value > 0:
            yield "minLength", "x" * (value - 1)
        elif keyword == "maxLength" and isinstance(instance, str):
            yield "maxLength", "x" * (value + 1)
        elif keyword == "pattern" and isinstance(instance, str):
            yield "pattern", breaking_text(value, instance)
        elif keyword == "not" and isinstance(instance, str):
            yield "not", next(c for c in (instance + "\u0007", instance + " ") if re.search(value["pattern"], c))
        elif keyword == "minItems" and isinstance(instance, list) and value > 0:
            yield "minItems", instance[:value - 1]
        elif keyword == "maxItems" and isinstance(instance, list) and instance:
            yield "maxItems", instance + [instance[-1]] * (value + 1 - len(instance))


def walk(node, spath, instance, ipath, found):
    """Appends (constraint, instance path, change) to found for node at instance."""
    if not isinstance(node, dict):
        return
    if "$ref" in node:
        ref = node["$ref"]  # within the file: "#/$defs/NAME"
        target = SCHEMA
        for step in ref[2:].split("/"):
            target = target[step]
        walk(target, ref, instance, ipath, found)
    for keyword, value in breaks(node, instance):
        found.append(((spath, keyword), ipath, ("set", value)))
    for keyword in ("anyOf", "oneOf"):
        for i, sub in enumerate(node.get(keyword, [])):
            if valid(instance, sub):
                walk(sub, f"{spath}/{keyword}/{i}", instance, ipath, found)
    if "if" in node and "then" in node and valid(instance, node["if"]):
        walk(node["then"], f"{spath}/then", instance, ipath, found)
    if isinstance(instance, dict):
        for name in node.get("required", []):
            if name in instance:
                found.append(((spath, "required", name), ipath, ("drop", name)))
        if node.get("additionalProperties") is False:
            found.append(((spath, "additionalProperties"), ipath, ("add", "zz_unknown")))
        for name, sub in node.get("properties", {}).items():
            if name in instance:
                walk(sub, f"{spath}/properties/{name}", instance[name], ipath + [name], found)
    if isinstance(instance, list) and isinstance(node.get("items"), dict):
        for i, item in enumerate(instance):
            walk(node["items"], f"{spath}/items", item, ipath + [i], found)


def changed(document, ipath, change):
    document = copy.deepcopy(document)
    parent, last, target = None, None, document
    for step in ipath:
        parent, last, target = target, step, target[step]
    how, what = change
    if how == "set":
        if parent is None:
            return what
        parent[last] = what
    elif how == "drop":
        target.pop(what)
    else:
        target[what] = None
    return document


def setter(path, value):
    def change(document):
        node = document
        for step in path[:-1]:
            node = node[step]
        node[path[-1]] = value
    return change


def check_twice(document):
    document["checks"].append(copy.deepcopy(document["checks"][0]))


# What the schema cannot say, on the first file (the example:
# +-10 V single-ended, points -95 to 95 %, adjusted at -9.5 and 9.5 V).
READER_ONLY = [
    ("-100 % of +-10 V clips", setter(["checks", 0, "points_percent", 0], -100)),
    ("100 % of +-10 V clips", setter(["checks", 0, "points_percent", 4], 100)),
    ("0 V on 0-10 V clips", setter(["checks", 0], {"range": 0, "differential": False, "points_volts": [0, 5],
                                                    "samples": 2, "settle_seconds": 0,
                                                    "accuracy": {"ppm_of_reading": 0, "ppm_of_range": 0,
                                                                 "counts": 1}})),
    ("5 V on +-1 V", setter(["checks", 0], {"range": 7, "differential": True, "points_volts": [5], "samples": 2,
                                             "settle_seconds": 0,
                                             "accuracy": {"ppm_of_reading": 0, "ppm_of_range": 0, "counts": 1}})),
    ("an adjustment's points reversed", setter(["adjust", "offset_point"], 9.6)),
    ("an adjustment's points too close", setter(["adjust", "gain_point"], 0)),
    ("an adjustment's point off +-1 V", setter(["adjust", "range"], 7)),
    ("a range and mode checked twice", check_twice),
    ("a product id twice, in two forms", setter(["product_ids"], ["0x8040", 32832])),
]


def class_edges(pattern):
    """The code points at and beside each end of the ranges of a pattern's
    one character class, as "[ \\u0000-\\u001f...]"."""
    body = pattern[1:-1].encode("ascii", "backslashreplace").decode("unicode_escape")
    edges = set()
    for m in re.finditer(r"(.)(?:-(.))?", body, re.S):
        first, last = ord(m.group(1)), ord(m.group(2) or m.group(1))
        edges.update({first - 1, first, last, last + 1})
    return sorted(c for c in edges if 0 < c < 0x110000 and not 0xD800 <= c <= 0xDFFF)


# An id or a revision the schema refuses exactly when the reader does: each
# character at and beside the ends of what the schema refuses, a few the
# reader refuses (a no-break space, a zero-width space, a non-breaking hyphen,
# a right-to-left override, a byte-order mark, a minus sign, a tag) and a few
# it keeps (a Cyrillic a, a combining accent).
def text_probes():
    probes = []
    for key in ("id", "revision"):
        pattern = SCHEMA["properties"][key]["not"]["pattern"]
        for c in class_edges(pattern) + [0xA0, 0x200B, 0x2011, 0x202E, 0xFEFF, 0x2212, 0xE0001, 0x0430, 0x0301]:
            probes.append((f"{key} with U+{c:04X}", key, "SYSCAL" + chr(c) + "X"))
    return probes


def read(paths):
    """The reader's word on each path: 'valid' or its refusal."""
    done = subprocess.run([reader, *paths], capture_output=True, text=True, errors="replace")
    if done.returncode != 0:
        sys.exit(f"FAIL {reader} ended with {done.returncode}: {done.stderr}")
    said = {}
    for line in done.stdout.splitlines():
        path, _, word = line.partition(": ")
        said[path] = word
    return said


def main():
    failed = 0
    documents = {}
    for path in valid_files:
        with open(path, encoding="utf-8") as f:
            documents[path] = json.load(f)
    said = read(valid_files)
    for path, document in documents.items():
        errors = [e.message for e in VALIDATOR.iter_errors(document)]
        if errors or said.get(path) != "valid":
            failed += 1
            print(f"FAIL {path}: the schema says {errors or 'valid'}, the reader {said.get(path)}")
    cases = {}
    for path, document in documents.items():
        found = []
        walk(SCHEMA, "#", document, [], found)
        for constraint, ipath, change in found:
            case = changed(document, ipath, change)
            # A change another branch of the schema takes is no case of it.
            if not VALIDATOR.is_valid(case):
                cases.setdefault(constraint, []).append((path, ipath, case))
    with tempfile.TemporaryDirectory() as folder:
        written = []
        for n, (constraint, found) in enumerate(sorted(cases.items())):
            for m, (path, ipath, case) in enumerate(found):
                name = os.path.join(folder, f"case{n:03d}-{m:02d}.json")
                with open(name, "w", encoding="utf-8") as f:
                    json.dump(case, f, ensure_ascii=False)
                written.append((name, constraint, path, ipath))
        first = documents[valid_files[0]]
        only = []
        for i, (what, change) in enumerate(READER_ONLY):
            document = copy.deepcopy(first)
            change(document)
            name = os.path.join(folder, f"reader-only{i:02d}.json")
            with open(name, "w", encoding="utf-8") as f:
                json.dump(document, f, ensure_ascii=False)
            only.append((name, what, document))
        said = read([name for name, *_ in written] + [name for name, *_ in only])
    for name, constraint, path, ipath in written:
        if not said.get(name, "").startswith("refused: "):
            failed += 1
            where = "/".join(str(p) for p in ipath) or "(top)"
            print(f"FAIL {os.path.basename(path)}: {constraint} broken at {where}: the reader says {said.get(name)}")
    for name, what, document in only:
        errors = [e.message for e in VALIDATOR.iter_errors(document)]
        if errors or not said.get(name, "").startswith("refused: "):
            failed += 1
            print(f"FAIL {what}: the schema says {errors or 'valid'}, the reader {said.get(name)}")
        else:
            print(f"ok   reader only: {what}: {said[name]}")
    with tempfile.TemporaryDirectory() as folder:
        probes = []
        for i, (what, key, text) in enumerate(text_probes()):
            document = copy.deepcopy(documents[valid_files[0]])
            document[key] = text
            name = os.path.join(folder, f"text{i:03d}.json")
            with open(name, "w", encoding="utf-8") as f:
                json.dump(document, f, ensure_ascii=False)
            probes.append((name, what, document))
        said = read([name for name, *_ in probes])
    for name, what, document in probes:
        schema_refuses = not VALIDATOR.is_valid(document)
        if schema_refuses != said.get(name, "").startswith("refused: ") or said.get(name) is None:
            failed += 1
            print(f"FAIL {what}: the schema {'refuses' if schema_refuses else 'takes'} it, the reader {said.get(name)}")
    print(f"{len(probes)} ids and revisions the schema and the reader judge alike")
    missing = sorted(set(every_constraint(SCHEMA, [])) - set(cases), key=str)
    for constraint in missing:
        failed += 1
        print(f"FAIL no valid file lets {constraint} be broken alone")
    print(f"{len(written)} broken copies of {len(cases)} constraints, {len(only)} the reader alone refuses: "
          f"{failed} failed")
    sys.exit(1 if failed else 0)


main()
