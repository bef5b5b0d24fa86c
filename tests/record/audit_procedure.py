"""syscal-cli audit --procedure FILE, on records of a procedure's runs.

Usage: audit_procedure.py SYSCAL_CLI WRITE_PROCEDURE_RECORDS

A record made with the file holds; one made with another file, or whose
ranges are not the file's, is a difference (status 1, one line); a procedure
file that cannot be used is status 4 with one line naming it, whatever the
records.
"""
import json
import os
import subprocess
import sys
import tempfile

cli, writer = (os.path.abspath(a) for a in sys.argv[1:3])


def audit(folder, *args):
    done = subprocess.run([cli, "audit", *args], cwd=folder, capture_output=True, text=True, errors="replace",
                          env=dict(os.environ, LC_ALL="C.UTF-8"), timeout=60)
    return done.returncode, done.stdout, done.stderr


def main():
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([writer, folder], check=True)
        with open(os.path.join(folder, "procedure.json"), encoding="utf-8") as f:
            text = f.read()
        # The same procedure, another revision: other bytes.
        with open(os.path.join(folder, "revised.json"), "w", encoding="utf-8") as f:
            f.write(text.replace('"revision": "2"', '"revision": "3"'))
        # A record whose range 1 checks fewer points than the file.
        with open(os.path.join(folder, "procedure-verify.json"), encoding="utf-8") as f:
            record = json.load(f)
        record["ranges"][1]["checks"]["points"].pop()
        with open(os.path.join(folder, "fewer.json"), "w", encoding="utf-8") as f:
            json.dump(record, f, indent=2, ensure_ascii=False)
        # A calibration's ranges in an order its run does not measure them.
        with open(os.path.join(folder, "procedure-calibrate.json"), encoding="utf-8") as f:
            record = json.load(f)
        record["ranges"][0], record["ranges"][1] = record["ranges"][1], record["ranges"][0]
        with open(os.path.join(folder, "reordered.json"), "w", encoding="utf-8") as f:
            json.dump(record, f, indent=2, ensure_ascii=False)
        with open(os.path.join(folder, "broken.json"), "w", encoding="utf-8") as f:
            f.write(text.replace('"decision": "guarded"', '"decision": "lenient"'))
        os.mkfifo(os.path.join(folder, "fifo.json"))
        cases = [
            ("made with the file", ["procedure-calibrate.json", "--procedure", "procedure.json"], 0,
             "procedure-calibrate.json: the record holds"),
            ("a verification made with the file", ["procedure-verify.json", "--procedure", "procedure.json"], 0,
             "procedure-verify.json: the record holds"),
            ("another revision's file", ["procedure-calibrate.json", "--procedure", "revised.json"], 1,
             "procedure-calibrate.json: procedure.sha256: "),
            ("a range with fewer points", ["fewer.json", "--procedure", "procedure.json"], 1,
             "fewer.json: ranges[1].checks.points: checked at -4.75, 0 V, but procedure.json checks at -4.75, 0, "
             "2.5 V"),
            ("ranges reordered", ["reordered.json", "--procedure", "procedure.json"], 1,
             "reordered.json: ranges[0]: \u00b110 Volts, single-ended, where procedure.json's run measures \u00b15 "
             "Volts, differential"),
            ("a record of single samples", ["procedure-single.json", "--procedure", "procedure.json"], 1,
             "procedure-single.json: decision_rule: simple, but procedure.json decides by the guarded rule"),
            ("a procedure file that cannot be used", ["procedure-calibrate.json", "--procedure", "broken.json"], 4,
             "syscal-cli: procedure file broken.json: decision"),
            ("a missing procedure file", ["procedure-calibrate.json", "--procedure", "missing.json"], 4,
             "syscal-cli: procedure file missing.json"),
            ("a FIFO for a procedure file", ["procedure-calibrate.json", "--procedure", "fifo.json"], 4,
             "syscal-cli: procedure file fifo.json"),
        ]
        for name, args, status, says in cases:
            code, out, err = audit(folder, *args)
            said = out if status != 4 else err
            lines = [line for line in said.splitlines() if line.startswith(says.split(":")[0] + ":")]
            if code != status or not said.startswith(says) or len(lines) != 1:
                failed += 1
                print(f"FAIL {name}: status {code}, said {said!r}{err!r}")
            else:
                print(f"ok   {name}: {said.splitlines()[0]}")
    return 1 if failed else 0


sys.exit(main())
