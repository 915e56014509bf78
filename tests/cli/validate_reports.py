#!/usr/bin/python3
"""Validates q7dec reports against the schema: validate_reports.py SCHEMA PATH...

A folder is every *.json in it; a *.json file is one document; any other file
is JSON Lines. Prints each failure and exits 1 when any; prints the number of
documents checked otherwise."""
import json
import pathlib
import sys

import jsonschema


def documents(path):
    p = pathlib.Path(path)
    if p.is_dir():
        for f in sorted(p.glob("*.json")):
            yield from documents(f)
    elif p.suffix == ".json":
        yield f"{p}", json.loads(p.read_text(encoding="utf-8"))
    else:
        for n, line in enumerate(p.read_text(encoding="utf-8").splitlines(), 1):
            yield f"{p}:{n}", json.loads(line)


def main(argv):
    schema = json.loads(pathlib.Path(argv[1]).read_text(encoding="utf-8"))
    validator = jsonschema.Draft202012Validator(schema)
    validator.check_schema(schema)
    checked, failed = 0, 0
    for path in argv[2:]:
        for where, doc in documents(path):
            checked += 1
            for error in validator.iter_errors(doc):
                failed += 1
                print(f"{where}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
    if failed:
        return 1
    if checked == 0:
        print("no reports found")
        return 1
    print(f"{checked} valid")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
