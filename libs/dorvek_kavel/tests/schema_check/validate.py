"""Compiles every schema of a suite with jsonschema (Draft 2020-12) and checks its cases.

Usage: validate.py SUITE.json, where the suite is {"schemas": {name: schema},
"cases": [{"schema": name, "value": v, "valid": bool}]}. Exits 1 on any failure.
"""
import json
import math
import sys

from jsonschema import Draft202012Validator, FormatChecker


def integer_format(lo, hi):
    def check(x):
        if not isinstance(x, (int, float)) or isinstance(x, bool):
            return True
        return float(x).is_integer() and lo <= x and (hi is None or x <= hi)
    return check


def float_format(limit):
    def check(x):
        if not isinstance(x, (int, float)) or isinstance(x, bool):
            return True
        return math.isfinite(x) and abs(x) <= limit
    return check


checker = FormatChecker()
for name, check in {
    "uint8": integer_format(0, 255),
    "int16": integer_format(-32768, 32767),
    "uint32": integer_format(0, 4294967295),
    "uint": integer_format(0, None),
    "float": float_format(3.4028234663852886e38),
    "double": float_format(sys.float_info.max),
}.items():
    checker.checks(name)(check)

suite = json.load(open(sys.argv[1]))
failures = []
validators = {}
for name, doc in suite["schemas"].items():
    try:
        Draft202012Validator.check_schema(doc)
    except Exception as e:  # the schema itself is wrong
        failures.append(f"{name}: not a valid schema: {getattr(e, 'message', e)}")
        continue
    validators[name] = Draft202012Validator(doc, format_checker=checker)

for i, case in enumerate(suite["cases"]):
    validator = validators.get(case["schema"])
    if validator is None:
        failures.append(f"case {i}: no schema {case['schema']}")
        continue
    errors = list(validator.iter_errors(case["value"]))
    if (not errors) != case["valid"]:
        want = "valid" if case["valid"] else "invalid"
        why = f": {errors[0].message}" if errors else ""
        failures.append(f"case {i} ({case['schema']}) should be {want}: {json.dumps(case['value'])}{why}")

print(f"{len(validators)} schemas compiled, {len(suite['cases'])} cases checked")
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
