"""The lab file's schema against its examples and changed copies of them.

Usage: schema_cases.py VALIDATE_SH SCHEMA EXAMPLES_DIR [README]

The examples (and the lab file of README's "Lab file" section) must be valid; every case of bad_cases.json (beside this file)
that the schema can tell must be refused naming the place changed. The same
cases are LabReaderTest's table, so the schema and the reader refuse alike.
"""
import copy
import datetime
import json
import os
import subprocess
import sys
import tempfile

validate, schema, examples = sys.argv[1:4]
readme = sys.argv[4] if len(sys.argv) > 4 else None
here = os.path.dirname(os.path.abspath(__file__))

with open(os.path.join(here, "bad_cases.json"), encoding="utf-8") as f:
    bad = json.load(f)["cases"]
bases = {}
for name in os.listdir(examples):
    if name.endswith(".json"):
        with open(os.path.join(examples, name), encoding="utf-8") as f:
            bases[name] = json.load(f)


def steps(pointer):
    return [int(s) if s.isdigit() else s for s in pointer.split("/")[1:]]


def changed(case):
    lab = copy.deepcopy(bases[case.get("on", "lab.json")])
    path = steps(case["set"][0] if "set" in case else case["drop"])
    node = lab
    for step in path[:-1]:
        node = node[step]
    if "set" in case:
        node[path[-1]] = case["set"][1]
    else:
        del node[path[-1]]
    return lab


examples_valid = [os.path.join(examples, name) for name in sorted(os.listdir(examples)) if name.endswith(".json")]
cases = [(f"example {os.path.basename(p)}", p, None) for p in examples_valid]
with tempfile.TemporaryDirectory() as folder:
    if readme:
        with open(readme, encoding="utf-8") as f:
            text = f.read()
        # The reader writes it with a here-document whose standard falls due
        # a year from the day it is run ($due).
        section = text[text.index("### Lab file"):]
        opening = "cat > lab.json <<EOF\n"
        start = section.index(opening) + len(opening)
        block = section[start:section.index("\nEOF\n", start) + 1]
        due = datetime.date.today() + datetime.timedelta(days=365)
        block = block.replace("$due", due.isoformat())
        path = os.path.join(folder, "readme.json")
        with open(path, "w", encoding="utf-8") as f:
            f.write(block)
        cases.append(("the README's lab file", path, None))
    for i, case in enumerate(c for c in bad if c["schema"] is not None):
        path = os.path.join(folder, f"case{i:02d}.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(changed(case), f, ensure_ascii=False)
        cases.append((case["name"], path, case["schema"]))
    done = subprocess.run([validate, schema, *[p for _, p, _ in cases]], capture_output=True, text=True)
    if done.returncode not in (0, 1):
        print(f"FAIL the validator itself failed (status {done.returncode}):\n{done.stderr}")
        sys.exit(1)
    lines = done.stdout.splitlines()

failed = 0
for what, path, where in cases:
    said = "\n".join(line[len(path) + 2:] for line in lines if line.startswith(path + ": "))
    ok = said == "valid" if where is None else (bool(said) and said != "valid" and where in said)
    if ok:
        print(f"ok   {what}")
    else:
        failed += 1
        print(f"FAIL {what}: expected {'valid' if where is None else 'refused naming ' + repr(where)}, got:\n{said}")
print(f"{len(cases) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
