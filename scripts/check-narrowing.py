#!/usr/bin/env python3
"""Fails on any implicit 64-to-32-bit narrowing in the production sources.

Every production entry of the build's compile_commands.json (the server, the
platform, the packages, the modules and their stand-in libraries, the client,
the tools; not tests/, bench/, fuzz, the modules' tests/ folders nor files
generated into the build tree) is parsed by clang with
-Wshorten-64-to-32 and no other warning. Each warning is printed once, as
file:line:column with clang's excerpt, and the exit status is 1; so is it
when clang cannot parse a file. Without clang the check is skipped (exit
status 77, which CTest reports as skipped).

The parse is kept cheap by two precompiled headers built by the check itself
in its scratch folder: the standard library with JSON and fmt for every file,
and that plus the server's common headers (with their templates instantiated
once) for every file whose include path holds the server's folders. Files are
parsed in parallel, at most --jobs at a time.

Usage: check-narrowing.py BUILD_DIR [--source-root DIR] [--scratch DIR]
                          [--jobs N] [--clang PATH]
The clang binary is --clang, else $CLANGXX, else clang++ on the PATH.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

SKIPPED = 77
WARNING = '-Wshorten-64-to-32'
# The part of the path that marks a file that is not production code.
NOT_PRODUCTION = ('/tests/', '/bench/', '/fuzz/')
# Options of gcc that clang refuses (dropped); every -W option is replaced by
# the check's own.
GCC_ONLY_PREFIXES = ('-flto', '-fconcepts-diagnostics-depth', '-fmax-errors', '-fno-gnu-unique',
                     '-fno-fat-lto-objects', '-fuse-linker-plugin', '-fmodules-ts',
                     '-fcoroutines', '-fno-semantic-interposition', '-fipa-', '-fdiagnostics-urls',
                     '-fdiagnostics-color', '-fcf-protection')

COMMON_HEADERS = [
    '<algorithm>', '<array>', '<atomic>', '<chrono>', '<cmath>', '<cstdint>', '<exception>',
    '<filesystem>', '<fstream>', '<functional>', '<map>', '<memory>', '<mutex>', '<optional>',
    '<set>', '<sstream>', '<stdexcept>', '<string>', '<string_view>', '<thread>',
    '<unordered_map>', '<utility>', '<variant>', '<vector>', '<nlohmann/json.hpp>',
    '<fmt/format.h>',
]
# Included by most modules' files; their inline code is checked once, in the
# header's own build.
SERVER_HEADERS = [
    '"kdt/strings.h"', '"kdt/dates.h"', '"dms/db/connection.h"', '"dms/db/query.h"',
    '"dms/aplicacao.h"', '"dms/ds_server_module.h"',
]
DIAGNOSTIC = re.compile(r'^(?P<file>[^:\s][^:]*):(?P<line>\d+):(?P<col>\d+): (?P<kind>warning|error|fatal error): ')


class Unit:
    """One production file: its clang options split by kind."""

    def __init__(self, entry):
        self.directory = entry['directory']
        self.file = os.path.normpath(os.path.join(self.directory, entry['file']))
        args = entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])
        self.includes = []   # -I and -isystem, in order, as option pairs
        self.defines = []    # -D and -U
        self.language = []   # everything else that shapes the parse (-std, -O, -f...)
        i = 1
        while i < len(args):
            a = args[i]
            if a in ('-o', '-c', '-MF', '-MT', '-MQ', '-include'):
                i += 2      # output, input and CMake's own precompiled header
                continue
            if a == '-Xclang' and i + 1 < len(args) and args[i + 1] in ('-include', '-include-pch'):
                i += 4      # CMake's precompiled header when clang builds the project
                continue
            if a in ('-I', '-isystem', '-iquote', '-D', '-U'):
                a, i = a + args[i + 1], i + 1
            if os.path.normpath(os.path.join(self.directory, a)) == self.file:
                pass
            elif a.startswith(('-I', '-isystem', '-iquote')):
                self.includes.append(a)
            elif a.startswith(('-D', '-U')):
                self.defines.append(a)
            elif (a.startswith(('-W', '-fpch')) or a in ('-MD', '-MMD')
                  or a.startswith(GCC_ONLY_PREFIXES)):
                pass
            else:
                self.language.append(a)
            i += 1


def production_units(build_dir, source_root):
    with open(os.path.join(build_dir, 'compile_commands.json'), encoding='utf-8') as f:
        entries = json.load(f)
    build_dir = os.path.realpath(build_dir) + os.sep
    root = os.path.realpath(source_root) + os.sep
    units = {}
    for entry in entries:
        unit = Unit(entry)
        path = os.path.realpath(unit.file)
        if not path.startswith(root) or path.startswith(build_dir) or not path.endswith('.cpp'):
            continue
        if any(part in '/' + os.path.relpath(path, root) for part in NOT_PRODUCTION):
            continue
        units.setdefault(path, unit)
    return [units[p] for p in sorted(units)]


def intersection(lists):
    lists = list(lists)
    common = [x for x in lists[0] if all(x in other for other in lists[1:])]
    return common


class Header:
    """A precompiled header usable by the files whose options include its own."""

    def __init__(self, name, headers, units, scratch):
        self.name = name
        self.source = os.path.join(scratch, name + '.hpp')
        self.path = self.source + '.pch'
        self.includes = intersection(u.includes for u in units)
        self.defines = intersection(u.defines for u in units)
        languages = {}
        for u in units:
            languages.setdefault(tuple(u.language), []).append(u)
        self.language = list(max(languages, key=lambda k: len(languages[k])))
        self.headers = headers

    def fits(self, unit):
        return (unit.language == self.language and all(d in unit.defines for d in self.defines)
                and all(i in unit.includes for i in self.includes))

    def command(self, clang):
        return ([clang, '-x', 'c++-header'] + self.language + self.includes + self.defines
                + ['-Wno-everything', WARNING, '-fpch-instantiate-templates', self.source,
                   '-o', self.path])


def check_command(clang, unit, header):
    pch = ['-include-pch', header.path] if header else []
    return ([clang] + unit.language + unit.includes + unit.defines + pch
            + ['-fsyntax-only', '-Wno-everything', WARNING, unit.file])


def run(command, cwd):
    """Runs a command; answers its exit status, its output and the CPU
    seconds it took."""
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = process.stdout.read().decode('utf-8', 'replace')
    process.stdout.close()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, output, usage.ru_utime + usage.ru_stime


def diagnostics(output, root):
    """Splits clang's output into diagnostics: (key, kind, text), key being
    file:line:col relative to the source root."""
    found = []
    for line in output.splitlines():
        m = DIAGNOSTIC.match(line)
        if m:
            path = os.path.realpath(m['file'])
            name = os.path.relpath(path, root) if path.startswith(root + os.sep) else path
            key = f"{name}:{m['line']}:{m['col']}"
            found.append([key, m['kind'], [key + line[m.end('col'):]]])
        elif found:
            found[-1][2].append(line)
    return [(key, kind, '\n'.join(text)) for key, kind, text in found]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('build_dir')
    parser.add_argument('--source-root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument('--scratch', help='folder of the precompiled headers (default BUILD_DIR/narrowing)')
    parser.add_argument('--jobs', type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument('--clang', default=os.environ.get('CLANGXX', 'clang++'))
    args = parser.parse_args()

    clang = shutil.which(args.clang)
    if not clang:
        print(f'check-narrowing: {args.clang} not found: the 64-to-32-bit narrowing check is skipped '
              '(scripts/install-deps.sh installs clang)')
        return SKIPPED
    root = os.path.realpath(args.source_root)
    scratch = os.path.abspath(args.scratch or os.path.join(args.build_dir, 'narrowing'))
    os.makedirs(scratch, exist_ok=True)
    units = production_units(args.build_dir, root)
    if not units:
        print(f'check-narrowing: no production file in {args.build_dir}/compile_commands.json')
        return 1
    started = time.monotonic()

    # The server's headers need the include folders every module has (a
    # module's own sources link the server).
    module_units = [u for u in units if re.match(r'modules/[^/]+/src/', os.path.relpath(u.file, root))]
    headers = [Header('comum', COMMON_HEADERS, units, scratch)]
    if module_units:
        headers.insert(0, Header('servidor', COMMON_HEADERS + SERVER_HEADERS, module_units, scratch))
    found = {}   # key -> (kind, text)
    cpu = 0.0
    usable = []
    for header in headers:
        with open(header.source, 'w', encoding='utf-8') as f:
            f.write(''.join(f'#include {h}\n' for h in header.headers))
        status, output, seconds = run(header.command(clang), scratch)
        cpu += seconds
        for key, kind, text in diagnostics(output, root):
            found.setdefault(key, (kind, text))
        if status == 0:
            usable.append(header)
        else:
            print(f'check-narrowing: the precompiled header {header.name} was not built; '
                  'its files are parsed without it')

    def check(unit):
        header = next((h for h in usable if h.fits(unit)), None)
        return (unit,) + run(check_command(clang, unit, header), unit.directory)

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for unit, status, output, seconds in pool.map(check, units):
            cpu += seconds
            for key, kind, text in diagnostics(output, root):
                found.setdefault(key, (kind, text))
            if status != 0:
                failed.append(os.path.relpath(unit.file, root))

    warnings = sorted(k for k, (kind, _) in found.items() if kind == 'warning')
    errors = sorted(k for k, (kind, _) in found.items() if kind != 'warning')
    for key in errors + warnings:
        print(found[key][1])
    wall = time.monotonic() - started
    print(f'check-narrowing: {len(units)} files, {args.jobs} jobs, {wall:.0f} s, '
          f'{cpu:.0f} CPU seconds: {len(warnings)} implicit 64-to-32-bit narrowings, '
          f'{len(failed)} files clang could not parse')
    for name in failed:
        print(f'  not parsed: {name}')
    return 1 if warnings or failed else 0


if __name__ == '__main__':
    sys.exit(main())
