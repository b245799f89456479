#!/usr/bin/env python3
"""The configuration's JSON Schema against the gateway's own checks: it is a valid draft 2020-12
schema, it accepts the shipped example and a file with every key, and it rejects each bad file
of the shared table that a schema can tell (marked "schema": true there).

Usage: schema_test.py SCHEMA EXAMPLE FULL BAD_TABLE
"""
import json
import sys

import jsonschema


def main(schema_path, example_path, full_path, table_path):
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = []
    for path in (example_path, full_path):
        with open(path, encoding="utf-8") as f:
            errors = [e.message for e in validator.iter_errors(json.load(f))]
        if errors:
            failures.append(f"{path}: the schema refuses a good file: {errors}")
    with open(table_path, encoding="utf-8") as f:
        table = json.load(f)
    for case in table:
        if not case["schema"]:
            continue
        if "config" not in case:
            continue  # not JSON at all: the editor's parser says so before any schema
        if validator.is_valid(case["config"]):
            failures.append(f"{case['case']}: the schema accepts it; the gateway says {case['errors']}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
