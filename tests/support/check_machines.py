#!/usr/bin/env python3
"""Every machine file against examples/machine.schema.json, with a JSON Schema
validator of its own (Debian's python3-jsonschema), so that the schema is one
that validators read as the machine does:

  check_machines.py <checkout> <simtry> <work-folder>

- the schema is a valid 2020-12 schema;
- every example machine validates;
- every run examples/README.md shows is made with --keep, and the machine the
  simulator saved at its end validates (journal, launches, logs and all);
- every machine of tests/data/refused-machines.json is refused, at the place
  the machine's own refusal names or above it.
"""
import glob
import json
import os
import re
import shlex
import subprocess
import sys

import jsonschema


def main():
    top, simtry, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(top, "examples", "machine.schema.json"), encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    faults = []

    def check(path, what):
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        for e in validator.iter_errors(doc):
            faults.append("%s: %s: %s: %s" % (what, path, "/" + "/".join(map(str, e.absolute_path)), e.message))

    examples = [p for p in sorted(glob.glob(os.path.join(top, "examples", "*.json")))
                if not p.endswith("machine.schema.json")]
    for path in examples:
        check(path, "example")

    run = re.compile(r"^    bash scripts/try\.sh (run .*[^ ]) +# exit code ([0-9]+)$")
    saved = 0
    with open(os.path.join(top, "examples", "README.md"), encoding="utf-8") as f:
        for line in f:
            m = run.match(line.rstrip("\n"))
            if not m:
                continue
            args = shlex.split(m.group(1))
            kept = os.path.join(work, "saved-%d.json" % saved)
            r = subprocess.run([simtry, "run", "--keep", kept] + args[1:], cwd=top, capture_output=True)
            if r.returncode != int(m.group(2)) & 0xFF or not os.path.exists(kept):
                faults.append("run: %s: exit code %d, %s" % (m.group(1), r.returncode, r.stderr.decode(errors="replace")))
                continue
            check(kept, "saved by " + args[2])
            saved += 1
    if saved < 10:
        faults.append("only %d runs of examples/README.md saved a machine" % saved)

    with open(os.path.join(top, "tests", "data", "refused-machines.json"), encoding="utf-8") as f:
        rows = json.load(f)
    for row in rows:
        errors = list(validator.iter_errors(row["document"]))
        if not errors:
            faults.append("refused row %s: the schema takes it" % row["name"])
            continue
        where = row["where"] if row["where"] != "the document" else ""
        paths = ["".join("/" + str(p).replace("~", "~0").replace("/", "~1") for p in e.absolute_path) for e in errors]
        if not any(where == p or where.startswith(p + "/") for p in paths):
            faults.append("refused row %s: refused at %s, not at %s or above" % (row["name"], paths, row["where"]))

    for fault in faults:
        print(fault)
    print("%d examples, %d saved machines, %d refused machines checked; %d faults" %
          (len(examples), saved, len(rows), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
