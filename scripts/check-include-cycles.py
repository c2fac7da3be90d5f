#!/usr/bin/env python3
"""Fails when the folders of server/ include each other in a circle.

Each folder of server/ (conexao, container, module, ...) owns the headers
under its include/. A file of folder A that includes a header owned by folder
B makes A depend on B. The folders must form layers: any circle (A -> B -> A,
or longer) is printed with the include lines that close it, and the exit
status is 1.

Usage: check-include-cycles.py [SOURCE_ROOT]   (default: this script's tree)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)
SOURCES = ('.h', '.hpp', '.cpp', '.def')


def folders_of(server):
    return sorted(d for d in os.listdir(server) if os.path.isdir(os.path.join(server, d)))


def header_owners(server, folders):
    owners = {}
    for folder in folders:
        include = os.path.join(server, folder, 'include')
        for dirpath, _, files in os.walk(include):
            for name in files:
                owners[os.path.relpath(os.path.join(dirpath, name), include)] = folder
    return owners


def dependencies(root, server, folders, owners):
    edges = {f: {} for f in folders}  # folder -> {folder: [why]}
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(server, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for header in INCLUDE.findall(text):
                    owner = owners.get(header)
                    if owner and owner != folder:
                        edges[folder].setdefault(owner, []).append(
                            f'{os.path.relpath(path, root)} includes {header}')
    return edges


def circles(edges):
    """Strongly connected components of more than one folder (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    server = os.path.join(root, 'server')
    folders = folders_of(server)
    edges = dependencies(root, server, folders, header_owners(server, folders))
    found = circles(edges)
    for component in found:
        print('server/ folders that include each other: ' + ', '.join(component))
        for a in component:
            for b in component:
                for why in edges[a].get(b, []):
                    print(f'  {a} -> {b}: {why}')
    if found:
        return 1
    print(f'{len(folders)} folders of server/, no include circle')
    return 0


if __name__ == '__main__':
    sys.exit(main())
