#!/usr/bin/env python3
"""The layers and the files, checked.

layers.py picture ARCHITECTURE.md EDGES
    The picture of the layers (the first text block after "## The layers")
    draws the graph that the build's targets make (EDGES, "layer: used ..."):
    the same layers, each reaching the same others.
layers.py climb EDGES LAYERS COMPILER WORKDIR
    For every layer (LAYERS: "name|header|include dir|..."), a file that
    includes a header of each layer it does not reach must fail to build for
    that header's absence, and one that includes its own header must build
    (a layer of a program with no header names its .c source, tried as C).
layers.py circles SOURCE_DIR FOLDER...
    No two files need each other: a file and its header (a.cpp, a.h) are one
    piece, and no piece reaches itself again through the quoted includes of
    the files in FOLDERs. No include climbs with "..", which the include
    roots cannot see.
"""
import concurrent.futures
import os
import re
import subprocess
import sys


def read_edges(path):
    graph = {}
    for line in open(path):
        if line.startswith('unplaced '):
            graph.setdefault(None, set()).add(line.split()[1])
        elif ':' in line:
            name, uses = line.split(':', 1)
            graph[name.strip()] = set(uses.split())
    return graph


def read_picture(path):
    text = open(path).read()
    start = text.index('## The layers')
    block = re.search(r'```text\n(.*?)```', text[start:], re.S).group(1)
    graph = {}
    for line in block.splitlines():
        m = re.match(r'\s*(\w+)\s*-->\s*(.*)$', line)
        if not m:
            continue
        uses = m.group(2).split('#')[0]
        graph.setdefault(m.group(1), set()).update(
            () if uses.strip().startswith('(') else re.findall(r'\w+', uses))
    return graph


def reach(graph):
    """Each layer's set of layers reached, or None when the graph has a cycle."""
    out = {}

    def visit(name, path):
        if name in path:
            return None
        if name not in out:
            seen = set()
            for used in graph.get(name, ()):
                below = visit(used, path | {name})
                if below is None:
                    return None
                seen |= {used} | below
            out[name] = seen
        return out[name]

    for name in graph:
        if visit(name, frozenset()) is None:
            return None
    return out


def picture(doc, edges):
    drawn, built = read_picture(doc), read_edges(edges)
    faults = [f'{target}: a library in no layer (tests/layers/CMakeLists.txt places them)'
              for target in sorted(built.pop(None, ()))]
    for name in sorted(set(drawn) | set(built)):
        if name not in drawn:
            faults.append(f'{name}: a layer of the build that the picture leaves out')
        elif name not in built:
            faults.append(f'{name}: drawn, but no layer of the build')
    drawn_reach, built_reach = reach(drawn), reach(built)
    if drawn_reach is None:
        faults.append('the picture draws a circle')
    if built_reach is None:
        faults.append('the build\'s layers make a circle')
    if not faults:
        for name in sorted(built):
            for other in sorted(drawn_reach[name] - built_reach[name]):
                faults.append(f'{name} --> {other}: drawn, but {name} does not reach {other}')
            for other in sorted(built_reach[name] - drawn_reach[name]):
                faults.append(f'{name} --> {other}: {name} reaches {other}, but the picture does not')
    for fault in faults:
        print(fault)
    print(f'{len(built)} layers, {sum(map(len, built.values()))} edges built'
          f'{", as drawn" if not faults else ""}')
    return 1 if faults else 0


def compile_line(compiler, dirs, source, header):
    # A layer whose own file is C (a plug-in's source) is tried as C.
    language = ['-x', 'c'] if header.endswith('.c') else ['-std=c++17', '-x', 'c++']
    return [compiler, '-fsyntax-only'] + language + \
        ['-I' + d for d in dirs if d] + [source]


def climb(edges, layers, compiler, workdir):
    graph = read_edges(edges)
    graph.pop(None, None)
    reached = reach(graph)
    table = {}
    for line in open(layers):
        fields = line.rstrip('\n').split('|')
        if len(fields) >= 2:
            table[fields[0]] = (fields[1], fields[2:])
    os.makedirs(workdir, exist_ok=True)

    def attempt(name, other):
        header, dirs = table[other][0], table[name][1]
        source = os.path.join(workdir, f'{name}_{other}.cpp')
        with open(source, 'w') as f:
            f.write(f'#include "{header}"\n')
        run = subprocess.run(compile_line(compiler, dirs, source, header), capture_output=True, text=True)
        if other == name:
            if run.returncode != 0:
                return f'{name}: its own {header} does not build:\n{run.stderr}'
        elif run.returncode == 0:
            return f'{name}: an include of {header} builds'
        elif f'{header}: No such file or directory' not in run.stderr:
            return f'{name}: an include of {header} fails, but not for its absence:\n{run.stderr}'
        return None

    pairs = [(name, other) for name in sorted(table) for other in sorted(table)
             if other == name or other not in reached[name]]
    tried = sum(1 for name, other in pairs if other != name)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        faults = [f for f in pool.map(lambda p: attempt(*p), pairs) if f]
    for fault in faults:
        print(fault)
    print(f'{len(table)} layers, {tried} climbing includes, '
          f'{len(faults)} faults')
    return 1 if faults else 0


def circles(top, folders):
    def piece(path):
        return os.path.splitext(path)[0]

    graph = {}
    faults = []
    roots = ['', 'host/frame']
    for folder in folders:
        for base, _, names in os.walk(os.path.join(top, folder)):
            for name in names:
                if not name.endswith(('.cpp', '.c', '.h', '.rc', '.rc2')):
                    continue
                path = os.path.relpath(os.path.join(base, name), top)
                text = open(os.path.join(top, path), errors='replace').read()
                for included in re.findall(r'#include\s+"([^"]+)"', text):
                    if '..' in included.split('/'):
                        # Relative to the file itself, past every include root.
                        faults.append(f'{path} includes "{included}", around the include roots')
                    for where in [os.path.dirname(path)] + roots:
                        found = os.path.normpath(os.path.join(where, included))
                        if os.path.exists(os.path.join(top, found)):
                            if piece(found) != piece(path):
                                graph.setdefault(piece(path), set()).add(piece(found))
                            break
    done = set()

    def visit(node, path):
        if node in path:
            ring = path[path.index(node):] + [node]
            faults.append(' -> '.join(ring))
            return
        if node in done:
            return
        for used in sorted(graph.get(node, ())):
            visit(used, path + [node])
        done.add(node)

    for node in sorted(graph):
        visit(node, [])
    for fault in faults:
        print(fault if ' around ' in fault else f'files that need each other: {fault}')
    print(f'{len(graph)} pieces, {len(faults)} faults')
    return 1 if faults else 0


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == 'picture':
        sys.exit(picture(sys.argv[2], sys.argv[3]))
    if len(sys.argv) == 6 and sys.argv[1] == 'climb':
        sys.exit(climb(*sys.argv[2:]))
    if len(sys.argv) >= 4 and sys.argv[1] == 'circles':
        sys.exit(circles(sys.argv[2], sys.argv[3:]))
    sys.exit(__doc__)
