#!/usr/bin/python3
"""Checks one report file's preview pages as a reader sees them in WebKit.

Usage: check_reports.py PAGE_TOOL TABLE FILE
Writes the page of every unit that TABLE names for FILE with PAGE_TOOL
(tavix_preview_page), fails on U+FFFD in it, and runs legible.py's checks of
those rows over it under xvfb-run. Prints one line per failure.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def rows(table, name):
    units = {}
    with open(table, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            file, unit, check = line.split('\t', 2)
            if file == name:
                units.setdefault(unit, []).append(check)
    return units


def main():
    tool, table, name = sys.argv[1:4]
    path = os.path.join(os.path.dirname(os.path.abspath(table)), name)
    failures = []
    units = rows(table, name)
    if not units:
        failures.append('%s: the table names no check of it' % name)
    with tempfile.TemporaryDirectory() as tmp:
        for unit, checks in units.items():
            page = os.path.join(tmp, 'page-%s.html' % unit.replace('-', 'flow'))
            args = [tool, path] + ([] if unit == '-' else [unit])
            with open(page, 'wb') as out:
                done = subprocess.run(args, stdout=out, stderr=subprocess.PIPE, timeout=120)
            where = name if unit == '-' else '%s unit %s' % (name, unit)
            if done.returncode != 0:
                failures.append('%s: no page (%s)' % (where, done.stderr.decode(errors='replace').strip()))
                continue
            with open(page, encoding='utf-8', errors='replace') as f:
                if '\ufffd' in f.read():
                    failures.append('%s: the page holds U+FFFD' % where)
            seen = subprocess.run(['xvfb-run', '-a', sys.executable, os.path.join(HERE, 'legible.py'), page] + checks,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=180)
            if seen.returncode != 0:
                for line in seen.stdout.decode(errors='replace').splitlines():
                    if line.strip():
                        failures.append('%s: %s' % (where, line))
    for line in failures:
        print(line)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
