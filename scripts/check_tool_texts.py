#!/usr/bin/env python3
"""Checks the tool texts' golden file against the Markdown documents they were taken from.

Usage: check_tool_texts.py GOLDEN DESCRIPTIONS.md ARGUMENTS.md

GOLDEN holds one text per line, tab-separated: `short<TAB>tool<TAB>text`,
`more<TAB>tool<TAB>text` (the further paragraphs of a long description) or
`arg<TAB>tool.argument<TAB>text`, with backslash, newline and double quote escaped as in C.

In DESCRIPTIONS.md a short description stands as a numbered line `N. `tool`: "text"` and quoted
further paragraphs as a line `- `tool`: "text"`. ARGUMENTS.md gives each tool's arguments in the
section that names the tool (a heading line naming it in backticks, or its record
`VeskApi<Name>Params`), each argument as a table row `| `arg` | ... | documentation |` or a list
item `- `arg`: type. "documentation"`, the documentation double-quoted where it is quoted exactly.
An argument text of two paragraphs is compared by its first. Arguments given "as in `tool`" take
that tool's texts. Texts the document describes instead of quoting are listed for a reader to check
by hand. Exits 1 on any mismatch or on any argument the document does not give.
"""
import re
import sys


def unescape(s):
    out, i = [], 0
    while i < len(s):
        if s[i] == '\\' and i + 1 < len(s):
            out.append({'n': '\n', 't': '\t', '"': '"', '\\': '\\'}[s[i + 1]])
            i += 2
        else:
            out.append(s[i])
            i += 1
    return ''.join(out)


def snake(camel):
    return re.sub(r'(?<!^)([A-Z])', r'_\1', camel).lower()


def argument_texts(lines, tools):
    """(tool, arg) → (text, quoted) from each tool's section."""
    found, shared, cur = {}, {}, None

    def put(arg, text, quoted):
        found.setdefault((cur, arg), (text, quoted))

    for l in lines:
        for pat in (r'^\*\*`(\w+)`\*\*', r'^\s*\d+\. `(\w+)`', r'^\*`(\w+)`\*', r'^`(\w+)` \(tier'):
            m = re.match(pat, l)
            if m and m.group(1) in tools:
                cur = m.group(1)
        m = re.search(r'Record `VeskApi(\w+)Params`', l)
        if m and snake(m.group(1)) in tools:
            cur = snake(m.group(1))
        if cur is None:
            continue
        m = re.match(r'^\s*\| `(\w+)` \|(.*)\|\s*$', l)
        if m:
            cell = m.group(2).split(' | ')[-1].strip()
            if len(cell) > 1 and cell[0] == '"' and cell[-1] == '"':
                put(m.group(1), cell[1:-1], True)
            elif cell.startswith('"') and '." ' in cell:  # a quoted paragraph, then prose
                put(m.group(1), cell[1:cell.index('." ') + 1], True)
            else:
                put(m.group(1), cell, False)
            continue
        m = re.match(r'^\s*- `(\w+)`: (.*)$', l)
        if m:
            rest = m.group(2)
            k = rest.find('. "')
            if k < 0:
                put(m.group(1), rest, False)
            elif rest.endswith('"'):
                put(m.group(1), rest[k + 3:-1], True)
            else:
                t = rest[k + 3:]
                e = t.find('." ')
                put(m.group(1), t[:e + 1] if e >= 0 else t, e >= 0)
        m = re.search(r'one field, `(\w+)` \(.*documentation "(.*)"\)\.$', l)
        if m:
            put(m.group(1), m.group(2), True)
        # "- `a`, `b`: as in `tool`" or "with the same … texts as in `tool`"
        m = re.match(r'^\s*- ((?:`\w+`(?:, )?)+): .*as in `(\w+)`', l)
        if m:
            for arg in re.findall(r'`(\w+)`', m.group(1)):
                shared[(cur, arg)] = m.group(2)
    for (tool, arg), source in shared.items():
        if (tool, arg) not in found and (source, arg) in found:
            found[(tool, arg)] = found[(source, arg)]
    return found


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    golden = [l.rstrip('\n').split('\t') for l in open(argv[1], encoding='utf-8') if l.strip()]
    desc = open(argv[2], encoding='utf-8').read().split('\n')
    args_doc = open(argv[3], encoding='utf-8').read().split('\n')

    shorts, mores = {}, {}
    for l in desc:
        m = re.match(r'^(\d+)\. `(\w+)`: "(.*)"$', l)
        if m:
            shorts.setdefault(m.group(2), []).append(m.group(3))
        m = re.match(r'^- `(\w+)`: "(.*)"$', l)
        if m:
            mores.setdefault(m.group(1), []).append(m.group(2))
    tools = {key for kind, key, _ in golden if kind == 'short'}
    tools |= {key.split('.')[0] for kind, key, _ in golden if kind == 'arg'}
    given = argument_texts(args_doc, tools)

    failures, unquoted = [], []
    counts = {'short': 0, 'more': 0, 'arg': 0}
    for kind, key, text in golden:
        text = unescape(text)
        if kind in ('short', 'more'):
            have = (shorts if kind == 'short' else mores).get(key, [])
            if text in have:
                counts[kind] += 1
            else:
                failures.append(f'{kind} {key}: the document has {have!r}')
        elif kind == 'arg':
            tool, arg = key.split('.')
            if (tool, arg) not in given:
                failures.append(f'arg {key}: not given in the document')
                continue
            doc, quoted = given[(tool, arg)]
            if not quoted:
                unquoted.append(f'{key}\n    golden:   {text!r}\n    document: {doc}')
            elif text.split('\n\n')[0] == doc:
                counts['arg'] += 1
            else:
                failures.append(f'arg {key}: golden {text!r}, document {doc!r}')
        else:
            failures.append(f'unknown line kind {kind!r}')
    for name in shorts:
        if name not in tools:
            failures.append(f'short {name}: in the document, missing from the golden file')

    print(f"{counts['short']} short descriptions equal, byte for byte")
    print(f"{counts['more']} quoted further paragraphs of long descriptions equal, byte for byte")
    print(f"{counts['arg']} argument texts equal, byte for byte")
    print(f'{len(unquoted)} argument texts the document describes without quoting (check by hand):')
    for u in unquoted:
        print('  ' + u)
    for f in failures:
        print('MISMATCH ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
