#!/usr/bin/env python3
"""Seeds a fuzz target's corpus with the texts written in the tests of its record family: every
raw string literal (JSON targets) or every string literal holding a TOML assignment (TOML)."""
import hashlib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TESTS = {
    "document": ["libs/vesk_contract/tests/document_test.cpp", "libs/vesk_contract/tests/damaged_input_test.cpp",
                 "libs/vesk_format/tests"],
    "ops": ["libs/vesk_contract/tests/op_test.cpp", "libs/vesk_contract/tests/op_samples.hpp"],
    "commands": ["libs/vesk_contract/tests/command_test.cpp"],
    "gestures": ["libs/vesk_contract/tests/gesture_json_test.cpp", "libs/vesk_contract/tests/position_test.cpp"],
    "sequence_docs": ["libs/vesk_contract/tests/sequence_doc_test.cpp",
                      "libs/vesk_contract/tests/conversion_test.cpp"],
    "note_lanes": ["libs/vesk_contract/tests/note_lane_json_test.cpp"],
    "settings_toml": ["libs/vesk_contract/tests/launch_toml_test.cpp", "libs/dorvek_serial/tests/toml_test.cpp"],
}
RAW = re.compile(r'R"([^()\s]{0,16})\((.*?)\)\1"', re.S)
PLAIN = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def sources(target):
    for rel in TESTS[target]:
        path = ROOT / rel
        yield from (sorted(path.glob("*.cpp")) if path.is_dir() else [path])


def literals(target, text):
    if target != "settings_toml":
        return [m.group(2) for m in RAW.finditer(text)]
    out = [m.group(2) for m in RAW.finditer(text)]
    for m in PLAIN.finditer(text):
        s = m.group(1)
        if "=" in s:
            out.append(s.encode().decode("unicode_escape"))
    return out


def main():
    target, corpus = sys.argv[1], pathlib.Path(sys.argv[2])
    if target not in TESTS:
        sys.exit(f"fuzz_seeds: unknown target {target!r}; one of {', '.join(TESTS)}")
    corpus.mkdir(parents=True, exist_ok=True)
    n = 0
    for src in sources(target):
        for lit in literals(target, src.read_text()):
            data = lit.encode()
            (corpus / ("seed-" + hashlib.sha1(data).hexdigest()[:16])).write_bytes(data)
            n += 1
    print(f"fuzz_seeds: {n} seeds for {target}")


main()
