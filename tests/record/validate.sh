#!/usr/bin/env bash
# validate.sh SCHEMA FILE...
# Checks each FILE against the JSON Schema SCHEMA (draft 2020-12). Prints one
# line per file ("FILE: valid" or every error with the place it is at).
# Exit status: 0 every file valid, 1 a file invalid, 2 the schema, a file or
# the validator itself could not be used.
set -euo pipefail

if (($# < 2)); then
  echo "usage: validate.sh SCHEMA FILE..." >&2
  exit 2
fi

# The system's interpreter with the distribution's jsonschema package
# (python3-jsonschema), whatever another python3 comes first on PATH.
PYTHON=${SYSCAL_PYTHON:-/usr/bin/python3}
exec "$PYTHON" - "$@" <<'PY'
import json
import sys

try:
    import jsonschema
    from jsonschema import validators
except ImportError as e:
    print(f"validate.sh: the jsonschema module is missing ({e}); install python3-jsonschema", file=sys.stderr)
    sys.exit(2)


def load(path, what):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, UnicodeDecodeError, ValueError) as e:
        print(f"validate.sh: cannot read {what} {path}: {e}", file=sys.stderr)
        sys.exit(2)


schema_path, files = sys.argv[1], sys.argv[2:]
schema = load(schema_path, "the schema")
try:
    cls = validators.validator_for(schema)
    cls.check_schema(schema)
except jsonschema.exceptions.SchemaError as e:
    print(f"validate.sh: {schema_path} is not a valid schema: {e.message}", file=sys.stderr)
    sys.exit(2)
validator = cls(schema, format_checker=cls.FORMAT_CHECKER)

status = 0
for path in files:
    instance = load(path, "the record")
    errors = sorted(validator.iter_errors(instance), key=lambda e: list(e.absolute_path))
    if not errors:
        print(f"{path}: valid")
        continue
    status = 1
    for e in errors:
        where = "/".join(str(p) for p in e.absolute_path) or "(top)"
        print(f"{path}: {where}: {e.message}")
sys.exit(status)
PY
