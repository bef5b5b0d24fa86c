"""Every constraint of the record's schema, broken one at a time.

Usage: constraint_cases.py SCHEMA SYSCAL_CLI ORVEX_SIM_SOURCE LAB_FILE WRITE_PROCEDURE_RECORDS

Makes records that hold by real runs on the simulated board (documented
procedures' runs among them; and schema-3 copies of two of them) and records
of procedures' runs that write-procedure-records makes from the model's
figures (one of single samples), walks the
schema beside each of them (following $ref, allOf, the branch of anyOf,
oneOf and if/then/else the record takes, properties and items) and, for each
constraint met (a type, enum, const, bound, length, pattern, format, item
count, required key, additionalProperties, a key the schema forbids, a not),
writes a copy of the record that breaks just that constraint. Each copy must
be refused by python's jsonschema, and two of each constraint (all of them
with SYSCAL_CONSTRAINT_CASES=all) by `syscal-cli audit`. Then every
constraint the schema file holds must have been broken so at least once,
but those only schema-2 records reach (no program writes schema 2 anymore:
they are checked by record_schema_cases and RecordAuditTest).
"""
import concurrent.futures
import copy
import datetime
import json
import os
import subprocess
import sys
import tempfile

import jsonschema
from jsonschema import validators

schema_path, cli, source, lab, procedures = (os.path.abspath(a) for a in sys.argv[1:6])
with open(schema_path, encoding="utf-8") as f:
    SCHEMA = json.load(f)
Validator = validators.validator_for(SCHEMA)
VALIDATOR = Validator(SCHEMA, format_checker=Validator.FORMAT_CHECKER)
RESOLVER = VALIDATOR.resolver

CONSTRAINTS = ("type", "enum", "const", "minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum", "minLength",
               "maxLength", "pattern", "format", "minItems", "maxItems", "not")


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
        if keyword == "required":
            for name in value:
                yield (pointer(path), "required", name)
        if keyword == "additionalProperties" and value is False:
            yield (pointer(path), "additionalProperties")
        if keyword == "properties":
            for name, sub in value.items():
                if sub is False:
                    yield (pointer(here), "false", name)
                else:
                    yield from every_constraint(sub, here + [name])
        elif keyword in ("$defs",):
            for name, sub in value.items():
                yield from every_constraint(sub, here + [name])
        elif keyword in ("allOf", "anyOf", "oneOf"):
            for i, sub in enumerate(value):
                yield from every_constraint(sub, here + [i])
        elif keyword in ("then", "else", "items"):
            # An if is a condition, not a constraint; a not is one as a whole.
            yield from every_constraint(value, here)


def resolve(ref):
    return ref, RESOLVER.resolve(ref)[1]


def valid(instance, node):
    return VALIDATOR.evolve(schema=node).is_valid(instance) if isinstance(node, dict) else bool(node)


def wrong_type(allowed):
    allowed = allowed if isinstance(allowed, list) else [allowed]
    for value, kind in (({}, "object"), ("x", "string"), (True, "boolean"), ([], "array"), (None, "null"),
                        (1.5, "number")):
        if kind not in allowed:
            return value
    return None


def other_value(values):
    for candidate in ("zz-not-a-value", 123456, False, None):
        if candidate not in values:
            return candidate
    return {}


def breaks(node, instance):
    """(keyword[, detail], the value breaking it) for each constraint of node."""
    for keyword, value in node.items():
        if keyword == "type":
            yield ("type",), wrong_type(value)
        elif keyword == "enum":
            yield ("enum",), other_value(value)
        elif keyword == "const":
            yield ("const",), other_value([value])
        elif keyword in ("minimum", "exclusiveMinimum") and isinstance(instance, (int, float)) \
                and not isinstance(instance, bool):
            low = value - 1 if keyword == "minimum" else value
            yield (keyword,), int(low) if isinstance(instance, int) and float(low).is_integer() else low
        elif keyword in ("maximum", "exclusiveMaximum") and isinstance(instance, (int, float)) \
                and not isinstance(instance, bool):
            high = value + 1 if keyword == "maximum" else value
            yield (keyword,), int(high) if isinstance(instance, int) and float(high).is_integer() else high
        elif keyword == "minLength" and isinstance(instance, str) and value > 0:
            yield ("minLength",), "x" * (value - 1)
        elif keyword == "maxLength" and isinstance(instance, str):
            yield ("maxLength",), "x" * (value + 1)
        elif keyword == "pattern" and isinstance(instance, str):
            yield ("pattern",), "!" + instance
        elif keyword == "format" and value == "date" and isinstance(instance, str):
            yield ("format",), instance[:5] + "02-30"
        elif keyword == "minItems" and isinstance(instance, list) and value > 0:
            yield ("minItems",), instance[:value - 1]
        elif keyword == "maxItems" and isinstance(instance, list) and instance:
            yield ("maxItems",), instance + [instance[-1]] * (value + 1 - len(instance))


def walk(node, spath, instance, ipath, found):
    """Appends (constraint, instance path, change) to found for node at instance."""
    if not isinstance(node, dict):
        return
    if "$ref" in node:
        ref, target = resolve(node["$ref"])
        walk(target, ref, instance, ipath, found)
    for detail, value in breaks(node, instance):
        found.append(((spath,) + detail, ipath, ("set", value)))
    forbidden = node.get("not")
    if isinstance(forbidden, dict) and "required" in forbidden and isinstance(instance, dict):
        found.append(((spath, "not"), ipath, ("add", [k for k in forbidden["required"] if k not in instance])))
    elif isinstance(forbidden, dict) and forbidden.get("type") == "null":
        found.append(((spath, "not"), ipath, ("set", None)))
    elif isinstance(forbidden, dict) and "pattern" in forbidden and isinstance(instance, str):
        found.append(((spath, "not"), ipath, ("set", instance + "\u001b")))
    elif isinstance(forbidden, dict) and "const" in forbidden:
        found.append(((spath, "not"), ipath, ("set", forbidden["const"])))
    for i, sub in enumerate(node.get("allOf", [])):
        walk(sub, f"{spath}/allOf/{i}", instance, ipath, found)
    for keyword in ("anyOf", "oneOf"):
        for i, sub in enumerate(node.get(keyword, [])):
            if valid(instance, sub):
                walk(sub, f"{spath}/{keyword}/{i}", instance, ipath, found)
    if "if" in node:
        branch = "then" if valid(instance, node["if"]) else "else"
        if branch in node:
            walk(node[branch], f"{spath}/{branch}", instance, ipath, found)
    if isinstance(instance, dict):
        for name in node.get("required", []):
            if name in instance:
                found.append(((spath, "required", name), ipath, ("drop", name)))
        if node.get("additionalProperties") is False:
            found.append(((spath, "additionalProperties"), ipath, ("add", ["zz_unknown"])))
        for name, sub in node.get("properties", {}).items():
            if sub is False:
                if name not in instance:
                    found.append(((f"{spath}/properties", "false", name), ipath, ("add", [name])))
            elif name in instance:
                walk(sub, f"{spath}/properties/{name}", instance[name], ipath + [name], found)
    if isinstance(instance, list) and isinstance(node.get("items"), dict):
        for i, item in enumerate(instance):
            walk(node["items"], f"{spath}/items", item, ipath + [i], found)


def changed(record, ipath, change):
    record = copy.deepcopy(record)
    parent, last = None, None
    target = record
    for step in ipath:
        parent, last = target, step
        target = target[step]
    how, what = change
    if how == "set":
        if parent is None:
            return what
        parent[last] = what
    elif how == "drop":
        target.pop(what)
    elif how == "add":
        for name in what:
            target[name] = None
    return record


def run(args, folder, check=True, boards=None):
    env = dict(os.environ, ORVEX_SIM_SOURCE=os.path.join(folder, "source"), LC_ALL="C.UTF-8")
    env.pop("ORVEX_SIM_BOARDS", None)
    if boards:
        env["ORVEX_SIM_BOARDS"] = boards
    done = subprocess.run([cli, *args], cwd=folder, env=env, capture_output=True, text=True, errors="replace")
    if check and done.returncode not in (0, 1):
        sys.exit(f"FAIL syscal-cli {args} ended with {done.returncode}: {done.stderr}")
    return done


def make_records(folder):
    apply = ["--apply-command", f"{source} {{volts}}"]
    cal = ["calibrate", "--range", "1", "--offset-point", "-9.5", "--gain-point", "9.5"]
    run(["verify", "--range", "1", "--at", "-5", "--at", "5", "--samples", "1", "--raw", "--operator", "Op",
         "--reference", "Calibrator 1", "--reference-uncertainty", "1e-5", "--reference-ppm", "5",
         "--temperature", "22.5", "--record", "verify-raw.json", *apply], folder)
    run([*cal, "--check-at", "0", "--check-at", "5", "--samples", "8", "--decision", "guarded", "--tolerance", "6",
         "--lab", lab, "--standard", "CAL-01", "--serial", "DAQ-0042", "--customer", "ACME",
         "--customer-address", "Hauptstraße 5\n12345 Musterstadt", "--received", "2026-12-01", "--operator", "Op",
         "--temperature", "22", "--humidity", "40", "--interval-days", "365", "--previous", "verify-raw.json",
         "--out", b"lab\xff.bin", "--record", "lab.json", "--settle", "1", *apply], folder)
    run([*cal, "--check-at", "1", "--as-found-table", b"lab\xff.bin", "--fit", "two-point", "--samples", "10001",
         "--out", "two.bin", "--record", "two.json", *apply], folder)
    run(["verify", "--range", "1", "--at", "2", "--samples", "4", "--table", "two.bin", "--decision", "guarded",
         "--record", "verify-table.json", *apply], folder)
    function = json.load(open(os.path.join(folder, "two.json"), encoding="utf-8"))["correction"]["function_text"]
    run(["verify", "--range", "1", "--at", "3", "--samples", "4", "--function", function,
         "--record", "verify-function.json", *apply], folder)
    # Stopped after its as-found check: the adjustment is refused.
    run([*cal, "--check-at", "2", "--as-found-function", function, "--max-deviation", "0.000001",
         "--out", "stopped.bin", "--record", "stopped.json", *apply], folder, check=False)
    run([*cal, "--decision", "guarded", "--samples", "4", "--out", "plain.bin", "--record", "plain.json", *apply],
        folder)
    # A board whose offset clips the top of the scale and whose readings do
    # not scatter (nu_eff "inf").
    boards = os.path.join(folder, "boards.json")
    with open(boards, "w", encoding="utf-8") as f:
        json.dump({"seed": 1, "boards": [{"index": 0, "product_id": "0x8040", "name": "VR-3040", "hardware_table": True,
                                          "offset_counts": 2000, "gain": 1, "noise_counts": 0}]}, f)
    run(["verify", "--range", "1", "--at", "0", "--at", "9.9", "--samples", "4", "--raw", "--record", "clipped.json",
         *apply], folder, boards=boards)
    # The lab's budget (tests/lab/examples/budget.json): its repeatability
    # standing in for few readings, not for many, and one sample's nulls.
    budget = os.path.join(os.path.dirname(lab), "budget.json")
    for samples in ("4", "50", "1"):
        run(["verify", "--range", "1", "--at", "-5", "--at", "5", "--samples", samples, "--raw", "--lab", budget,
             "--standard", "CAL-01", "--serial", "DAQ-0042", "--tolerance", "8", "--temperature", "25.5",
             "--record", f"budget-{samples}.json",
             *apply], folder)
    run([*cal, "--check-at", "5", "--samples", "4", "--tolerance", "8", "--temperature", "21", "--lab", budget,
         "--serial", "DAQ-0042",
         "--out", "budget.bin",
         "--record", "budget-calibrate.json", *apply], folder)
    names = ["verify-raw.json", "lab.json", "two.json", "verify-table.json", "verify-function.json", "stopped.json",
             "plain.json", "clipped.json", "budget-4.json", "budget-50.json", "budget-1.json", "budget-calibrate.json"]
    # Schema 3, as earlier versions wrote these runs: the verdicts of these
    # runs are the same under both.
    for name in ("lab.json", "plain.json"):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            record = json.load(f)
        if record["schema"] != 3:
            record["schema"] = 3
            record["applied_by"] = record["applied_by"]["command"]
            for key in ("customer_address", "received"):
                record.pop(key, None)
            for point in record["points"]:
                point.pop("left_counts", None)
            with open(os.path.join(folder, "schema3-" + name), "w", encoding="utf-8") as f:
                json.dump(record, f, indent=2, ensure_ascii=False)
            names.append("schema3-" + name)
    # The operator's prompt, as a run without --apply-command writes it.
    with open(os.path.join(folder, "plain.json"), encoding="utf-8") as f:
        record = json.load(f)
    record["applied_by"] = {"prompt": True}
    record.pop("settle_seconds", None)
    with open(os.path.join(folder, "prompt-plain.json"), "w", encoding="utf-8") as f:
        json.dump(record, f, indent=2, ensure_ascii=False)
    names.append("prompt-plain.json")
    # A documented procedure's runs, per range and mode (schema 5): two
    # ranges in two modes, the lab's budget on one of them.
    with open(os.path.join(folder, "run-procedure.json"), "w", encoding="utf-8") as f:
        json.dump({"schema": 1, "id": "TEST-VR3040", "revision": "1", "title": "Two ranges, two modes",
                   "product_ids": ["0x8040"],
                   "adjust": {"range": 1, "differential": False, "offset_point": -9.5, "gain_point": 9.5,
                              "fit": "two-point", "samples": 8},
                   "checks": [{"range": 1, "differential": False, "points_percent": [-50, 0, 50], "samples": 4,
                               "settle_seconds": 0, "accuracy": {"ppm_of_reading": 300, "ppm_of_range": 150,
                                                                 "counts": 2}},
                              {"range": 3, "differential": True, "points_volts": [-2, 4], "samples": 4,
                               "settle_seconds": 0, "accuracy": {"ppm_of_reading": 400, "ppm_of_range": 200,
                                                                 "counts": 3}}],
                   "decision": "guarded"}, f)
    run(["calibrate", "--procedure", "run-procedure.json", "--lab", budget, "--standard", "CAL-01", "--serial",
         "DAQ-0042", "--temperature", "23.4", "--out", "procedure.bin", "--record", "procedure-run.json", *apply],
        folder)
    run(["verify", "--procedure", "run-procedure.json", "--table", "procedure.bin", "--record",
         "procedure-verify-run.json", *apply], folder)
    subprocess.run([procedures, folder], check=True)
    names += ["procedure-run.json", "procedure-verify-run.json", "procedure-calibrate.json", "procedure-verify.json",
              "procedure-single.json"]
    records = {}
    for name in names:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            sys.exit(f"FAIL the run for {name} wrote no record")
        said = run(["audit", name], folder, check=False)
        if said.returncode != 0:
            sys.exit(f"FAIL {name} does not hold to begin with: {said.stdout}{said.stderr}")
        with open(path, encoding="utf-8") as f:
            records[name] = json.load(f)
    return records


def day(record, days):
    return (datetime.date.fromisoformat(record["time"][:10]) + datetime.timedelta(days=days)).isoformat()


def setter(path, value):
    def change(record):
        node = record
        for step in path[:-1]:
            node = node[step]
        node[path[-1]] = value(record) if callable(value) else value
    return change


def offset(text):
    def change(record):
        for key in ("time", "start_time", "end_time"):
            record[key] = record[key][:19] + text
    return change


def nothing_measured(record):
    record["as_found"] = None
    record["points"] = []


# What an edited record may claim that no constraint of the schema above
# catches alone, or that the schema cannot say: (record, what, change,
# whether the schema refuses it too). The audit refuses each.
EDITS = [
    ("lab.json", "a temperature below absolute zero", setter(["temperature_c"], -300), True),
    ("lab.json", "a humidity of 500 %", setter(["humidity_percent"], 500), True),
    ("lab.json", "a negative settling time", setter(["settle_seconds"], -1), True),
    ("lab.json", "a negative deviation limit", setter(["max_deviation_percent"], -5), True),
    ("lab.json", "an empty serial", setter(["serial"], ""), True),
    ("lab.json", "a serial of 2,800 characters", setter(["serial"], "S" * 2800), True),
    ("lab.json", "a point without its readings", lambda r: r["as_left"]["points"][0].pop("readings"), True),
    ("lab.json", "an offset from UTC of +99:59", offset("+99:59"), True),
    ("lab.json", "an offset from UTC of -14:01", offset("-14:01"), True),
    ("lab.json", "not simulated beside the simulator's library", setter(["library", "simulated"], False), True),
    ("stopped.json", "a stopped run that measured nothing", nothing_measured, True),
    ("lab.json", "due before the calibration", setter(["due"], lambda r: day(r, -1)), False),
    ("lab.json", "due beyond 3650 days", setter(["due"], lambda r: day(r, 3651)), False),
    ("lab.json", "a standard overdue when the run began", setter(["standard", "due"], lambda r: day(r, -1)), False),
]

# SYSCAL_CONSTRAINT_CASES=all audits every case, not two per constraint.
CASES_PER_CONSTRAINT = None if os.environ.get("SYSCAL_CONSTRAINT_CASES") == "all" else 2

# Constraints no record of ours can break alone, and why.
UNBREAKABLE = {
    # Schema 2 only: no program writes schema 2 anymore (record_schema_cases
    # and RecordAuditTest hold them).
    "#/allOf/0/then", "#/allOf/0/then/properties", "#/$defs/schema2Point/properties", "#/properties/coverage_factor",
    # An alternative of anyOf that the other one always covers: a clipped
    # point under the guarded rule has its U too (4 samples or more).
    "#/$defs/judgeableByGuardBand/anyOf/1/properties/clipped",
}


def main():
    with tempfile.TemporaryDirectory() as folder:
        records = make_records(folder)
        cases = {}
        for name, record in records.items():
            if not VALIDATOR.is_valid(record):
                sys.exit(f"FAIL {name}: the schema refuses the record as written")
            found = []
            walk(SCHEMA, "#", record, [], found)
            for constraint, ipath, change in found:
                # One copy per constraint and kind of record is enough.
                cases.setdefault((constraint, name), (ipath, change))
        failed = 0
        for i, (name, what, change, schema_refuses) in enumerate(EDITS):
            record = copy.deepcopy(records[name])
            change(record)
            path = os.path.join(folder, f"edit{i:02d}.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(record, f, ensure_ascii=False)
            said = run(["audit", os.path.basename(path)], folder, check=False)
            if said.returncode != 1 or VALIDATOR.is_valid(record) == schema_refuses:
                failed += 1
                print(f"FAIL {name}: {what}: audit status {said.returncode} ({said.stdout.strip()[:200]}), the schema "
                      f"{'accepts' if VALIDATOR.is_valid(record) else 'refuses'} it")
            else:
                print(f"ok   {name}: {what}: {said.stdout.strip()[:200]}")
        # Of each constraint's cases that the schema refuses (a change another
        # branch takes is no case of it), the audit gets two, of two records:
        # every one of them would take a minute under the sanitizers.
        paths = []
        chosen = {}
        for i, ((constraint, name), (ipath, change)) in enumerate(sorted(cases.items(), key=str)):
            case = changed(records[name], ipath, change)
            if VALIDATOR.is_valid(case) or chosen.get(constraint, 0) == CASES_PER_CONSTRAINT:
                continue
            chosen[constraint] = chosen.get(constraint, 0) + 1
            path = os.path.join(folder, f"case{i:04d}.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(case, f, ensure_ascii=False)
            paths.append((path, constraint, name, ipath))

        def audit(path):
            return run(["audit", os.path.basename(path)], folder, check=False)

        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            audits = list(pool.map(audit, [p for p, *_ in paths]))

        covered = set()
        for (path, constraint, name, ipath), said in zip(paths, audits):
            where = "/".join(str(p) for p in ipath) or "(top)"
            if said.returncode != 1 or "the record holds" in said.stdout:
                failed += 1
                print(f"FAIL {name}: {constraint} at {where}: audit status {said.returncode}: "
                      f"{said.stdout.strip()[:300]}")
            else:
                covered.add(constraint)
        missing = []
        for constraint in every_constraint(SCHEMA, []):
            if constraint in covered:
                continue
            if any(constraint[0].startswith(prefix) for prefix in UNBREAKABLE):
                continue
            missing.append(constraint)
        for constraint in missing:
            print(f"FAIL no record breaks {constraint}")
        print(f"{len(paths)} cases, {len(covered)} constraints refused by both, {failed} accepted by audit, "
              f"{len(missing)} never broken")
        return 1 if failed or missing else 0


sys.exit(main())
