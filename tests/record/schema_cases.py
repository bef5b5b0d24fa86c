"""The record schema against changed copies of the example records.

Usage: schema_cases.py VALIDATE_SH SCHEMA EXAMPLES_DIR

Every change in REJECTED makes a record that must be refused, and the
refusal must name the place changed (so it is refused for that reason);
every change in ACCEPTED must keep the record valid.
"""
import copy
import json
import os
import subprocess
import sys
import tempfile

validate, schema, examples = sys.argv[1:4]


def example(name):
    with open(os.path.join(examples, name + ".json"), encoding="utf-8") as f:
        return json.load(f)


def one_sample(point):
    point["samples"] = 1
    for key in ("sigma_counts", "u_a_counts", "u_c_counts", "expanded_u_counts", "expanded_u_volts", "tur"):
        point[key] = None


def drop(key):
    return lambda r: r.pop(key)


def setter(path, value):
    def change(record):
        node = record
        for step in path[:-1]:
            node = node[step]
        node[path[-1]] = value
    return change


def first_fails(record):
    record["points"][0]["error_counts"] = 5
    record["points"][0]["verdict"] = "fail"


def as_found_passes(record):
    record["as_found"]["verdict"] = "pass"


def guarded_one_sample(record):
    one_sample(record["as_left"]["points"][1])


def simple_conditional(record):
    record["points"][0]["verdict"] = "conditional-pass"
    record["verdict"] = "conditional-pass"


def readings_and_sums(record):
    record["points"][0]["readings"] = [1739] * 8
    record["points"][0]["reading_sums"] = {"count": 10001, "sum": 1, "sum_of_squares": 1}


def applied_by_in_schema4(value):
    def change(record):
        record["schema"] = 4
        record["applied_by"] = value
    return change


# (base example, what is changed, the change, the place the refusal must name)
REJECTED = [
    ("calibrate3", "schema 4's prompt as schema 3's text", applied_by_in_schema4("prompt"), "applied_by"),
    ("calibrate3", "schema 4's prompt beside a command", applied_by_in_schema4({"prompt": True, "command": "x"}),
     "applied_by"),
    ("calibrate3", "schema 4's prompt false", applied_by_in_schema4({"prompt": False}), "applied_by"),
    ("calibrate3", "schema 4's empty command", applied_by_in_schema4({"command": ""}), "applied_by"),
    ("calibrate3", "schema 4's object in schema 3", setter(["applied_by"], {"command": "x"}), "applied_by"),
    ("verify", "no schema version", drop("schema"), "'schema' is a required property"),
    ("verify", "schema 1", setter(["schema"], 1), "schema:"),
    ("verify", "an unknown key", setter(["tolerance"], 1), "'tolerance' was unexpected"),
    ("verify", "a point without u_c", lambda r: r["points"][0].pop("u_c_counts"), "points/0"),
    ("verify", "a point with an unknown key", setter(["points", 0, "pass"], True), "points/0"),
    ("verify", "one sample with a sigma", setter(["points", 2, "sigma_counts"], 0), "points/2/sigma_counts"),
    ("verify", "four samples without u_A", setter(["points", 0, "u_a_counts"], None), "points/0/u_a_counts"),
    ("verify", "a clipped point that passes", setter(["points", 1, "clipped"], True), "points/1/verdict"),
    ("verify", "a pass with a failing point", first_fails, "points/0/verdict"),
    ("verify", "a conditional verdict by the simple rule", simple_conditional, "points/0/verdict"),
    ("verify", "an unknown verdict", setter(["verdict"], "ok"), "verdict"),
    ("verify", "an impossible due date", setter(["due"], "2027-13-01"), "due"),
    ("verify", "an empty operator", setter(["operator"], ""), "operator"),
    ("verify", "a negative reference ppm", setter(["reference_ppm"], -1), "reference_ppm"),
    ("verify", "as-found points in a verification", setter(["as_found"], None), "(top)"),
    ("verify", "no check point", setter(["points"], []), "points"),
    ("verify", "another coverage factor", setter(["coverage_factor"], 3), "coverage_factor"),
    ("verify", "a range text of another form", setter(["range", "text"], "+-10 Volts"), "range/text"),
    ("verify", "a time without its offset", setter(["time"], "2026-12-16T08:30:00"), "time"),
    ("verify", "a zero expanded uncertainty", setter(["points", 0, "expanded_u_counts"], 0), "points/0"),
    ("verify", "a negative tolerance", setter(["tolerance_counts"], -1), "tolerance_counts"),
    ("calibrate", "no as-left key", drop("as_left"), "'as_left' is a required property"),
    ("calibrate", "as-left without points", setter(["as_left", "points"], []), "as_left"),
    ("calibrate", "no correction", setter(["correction"], None), "correction"),
    ("calibrate", "a gain not in %a form", setter(["correction", "gain_hex"], "1.009f4df7d360ep+0"), "correction"),
    ("calibrate", "a short table digest", setter(["table", "sha256"], "26641dd1"), "table"),
    ("calibrate", "a run verdict beside as-left", setter(["verdict"], "pass"), "(top)"),
    ("calibrate", "a guarded point without U", guarded_one_sample, "as_left"),
    ("calibrate", "as-found passing with failing points", as_found_passes, "as_found"),
    ("calibrate", "three calibration points", lambda r: r["points"].append(copy.deepcopy(r["points"][0])), "points"),
    ("calibrate", "a check point among calibration points", lambda r: r["points"].__setitem__(0, copy.deepcopy(r["as_left"]["points"][0])), "points/0"),
    ("calibrate", "no fit", drop("fit"), "'fit' is a required property"),
    # Schema 3 beside schema 2: each keeps its own keys.
    ("verify", "a schema-3 key in schema 2", setter(["serial"], "SN 1"), "serial"),
    ("verify", "nu_eff in schema 2", setter(["points", 0, "nu_eff"], 3), "points/0"),
    ("verify3", "one coverage factor in schema 3", setter(["coverage_factor"], 2), "coverage_factor"),
    ("verify3", "an inconclusive point in schema 3", setter(["points", 0, "verdict"], "inconclusive"), "points/0/verdict"),
    ("calibrate3", "an inconclusive as-left run in schema 3", setter(["as_left", "verdict"], "inconclusive"), "as_left"),
    ("verify3", "a point without nu_eff", lambda r: r["points"][0].pop("nu_eff"), "points/0"),
    ("verify3", "nu_eff of another word", setter(["points", 0, "nu_eff"], "infinite"), "points/0/nu_eff"),
    ("verify3", "nu_eff with one sample", setter(["points", 0, "nu_eff"], 3), "points/0/nu_eff"),
    ("calibrate3", "a negative nu_eff", setter(["as_left", "points", 0, "nu_eff"], -1), "as_left"),
    ("calibrate3", "a coverage probability of 1", setter(["as_left", "points", 0, "coverage_probability"], 1), "as_left"),
    ("calibrate3", "a reading beyond 16 bits", setter(["points", 0, "readings"], [70000]), "points/0/readings/0"),
    ("calibrate3", "readings and their sums", readings_and_sums, "points/0"),
    ("calibrate3", "sums of few readings", setter(["points", 0, "reading_sums"], {"count": 8, "sum": 1, "sum_of_squares": 1}), "points/0/reading_sums/count"),
    ("calibrate3", "as-found through something else", setter(["as_found", "through"], "table"), "as_found"),
    ("calibrate3", "as-left through", setter(["as_left", "through"], "raw"), "as_left"),
    ("calibrate3", "a short previous digest", setter(["previous_record_sha256"], "00"), "previous_record_sha256"),
    ("calibrate3", "a library without simulated", setter(["library"], {"name": "lib.so"}), "library"),
    ("calibrate3", "a standard without its uncertainty", setter(["standard"], {"id": "S1"}), "standard"),
    ("calibrate3", "an empty unfinished reason", setter(["unfinished"], ""), "unfinished"),
    ("calibrate3", "a finished run without correction", setter(["correction"], None), "correction"),
    ("calibrate3", "a country in lower case", setter(["laboratory"], {"name": "Lab", "country": "de"}), "laboratory"),
    ("calibrate3", "a language of three letters", setter(["laboratory"], {"name": "Lab", "language": "deu"}), "laboratory"),
    ("calibrate3", "an empty traceability statement", setter(["laboratory"], {"name": "Lab", "traceability": ""}), "laboratory"),
    ("calibrate3", "a laboratory's unknown key", setter(["laboratory"], {"name": "Lab", "statements": {}}), "laboratory"),
    ("calibrate3", "a path escaped false", setter(["table", "path_escaped"], False), "table"),
]


def table_instead_of_function(record):
    record.pop("correction")
    record["table"] = {"path": "/srv/cal/2026-12-15 14-05.bin", "sha256": "0" * 64}


def bare_check_points(record):
    for p in record["points"]:
        p.pop("role")


def old_point_keys(record):
    record["points"][0]["raw_mean"] = 16384.25
    record["points"][0]["raw_sigma"] = 0.5


def no_checks_no_table(record):
    record["as_found"] = None
    record["as_left"] = None
    record["table"] = None
    record["board"]["hardware_table"] = False


def guarded_clipped_one_sample(record):
    record["decision_rule"] = "guarded"
    point = record["points"][2]
    point["clipped"] = True
    point["verdict"] = "fail"
    record["verdict"] = "fail"


def schema3_everything(record):
    record.update({
        "start_time": "2026-12-15T09:58:02+01:00", "end_time": "2026-12-15T10:03:40+01:00",
        "humidity_percent": 45.5, "max_deviation_percent": 5, "settle_seconds": 0.5,
        "applied_by": "orvex-sim-source {volts}",
        "standard": {"id": "CAL-7", "description": "Bench calibrator", "serial": "4711", "certificate_number": "C-1",
                     "calibrated_by": "Lab A", "due": "2027-06-30", "uncertainty_volts": 5e-05, "uncertainty_ppm": 10},
        "laboratory": {"name": "Lab", "address": "1 Street", "accreditation_body": "Body", "accreditation_number": "N-1",
                       "country": "DE", "language": "de", "traceability": "Traceable through CAL-7.",
                       "item_calibrated": "Only this unit.", "reproduction": "Only in full."},
        "location": "Room 2", "customer": "Customer", "serial": "SN 0042", "certificate_number": "SN0042-20261215",
        "library": {"name": "/usr/lib/liborvexsim.so", "simulated": True},
        "previous_record_sha256": "a" * 64,
    })
    record["as_found"]["through"] = {"path": "old\\xFF.bin", "path_escaped": True, "sha256": "b" * 64}
    record["table"]["path"] = "/home/lab/cal\\xFF.bin"
    record["table"]["path_escaped"] = True
    for p in record["points"]:
        p["readings"] = [int(p["raw_mean"])] * p["samples"]
    big = record["as_left"]["points"][0]
    big.pop("readings")
    big["reading_sums"] = {"count": 10001, "sum": 10001 * 16386, "sum_of_squares": 10001 * 16386 ** 2}


def unfinished_run(record):
    record["unfinished"] = "the adjustment was refused: the gain point reads 9.1 V"
    record["as_left"] = None
    record["correction"] = None
    record["table"] = None


def inconclusive_in_schema4(record):
    record["schema"] = 4
    record["points"][0]["verdict"] = "inconclusive"
    record["verdict"] = "inconclusive"


ACCEPTED = [
    ("verify3", "an inconclusive point in schema 4", inconclusive_in_schema4),
    ("verify", "through a table", table_instead_of_function),
    ("verify", "points without their role", bare_check_points),
    ("verify", "raw mean and sigma kept", old_point_keys),
    ("verify", "a clipped single sample under the guarded rule", guarded_clipped_one_sample),
    ("calibrate", "no check points and no table", no_checks_no_table),
    ("calibrate", "as read", lambda r: None),
    ("verify3", "as read", lambda r: None),
    ("calibrate3", "as read", lambda r: None),
    ("calibrate3", "everything schema 3 adds", schema3_everything),
    ("calibrate3", "an unfinished run", unfinished_run),
    ("calibrate3", "schema 4's prompt", applied_by_in_schema4({"prompt": True})),
    ("calibrate3", "schema 4's source command called prompt", applied_by_in_schema4({"command": "prompt"})),
    ("calibrate3", "schema 3's prompt", setter(["applied_by"], "prompt")),
]

# One run of the validator for all of them: starting it is the slow part.
cases = [(base, what, change, where) for base, what, change, where in REJECTED]
cases += [(base, what, change, None) for base, what, change in ACCEPTED]
with tempfile.TemporaryDirectory() as folder:
    paths = []
    for i, (base, what, change, where) in enumerate(cases):
        record = example(base)
        change(record)
        path = os.path.join(folder, f"case{i:02d}.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        paths.append(path)
    done = subprocess.run([validate, schema, *paths], capture_output=True, text=True)
    if done.returncode not in (0, 1):
        print(f"FAIL the validator itself failed (status {done.returncode}):\n{done.stderr}")
        sys.exit(1)
    lines = done.stdout.splitlines()

failed = 0
for path, (base, what, change, where) in zip(paths, cases):
    said = "\n".join(line[len(path) + 2:] for line in lines if line.startswith(path + ": "))
    if where is None:
        ok = said == "valid"
        expected = "valid"
    else:
        ok = bool(said) and said != "valid" and where in said
        expected = f"refused naming '{where}'"
    if ok:
        print(f"ok   {base}: {what}")
    else:
        failed += 1
        print(f"FAIL {base}: {what}: expected {expected}, got:\n{said}")

# The helper's own failures are not "invalid": a missing file is status 2.
status = subprocess.run([validate, schema, os.path.join(examples, "no-such.json")], capture_output=True).returncode
if status != 2:
    failed += 1
    print(f"FAIL a missing record gave status {status}, expected 2")

total = len(cases) + 1
print(f"{total - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
