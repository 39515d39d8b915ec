#!/usr/bin/env python3
"""The include graph of the product's folders: each folder a room (boundary/ and player/ a room
per subfolder, player/trelvo-host/ and player/validator/ a room per subfolder of theirs), each
#include "..." of another room an arrow.

  include_graph.py [ROOT]           prints the arrows, then the circles
  include_graph.py --check [ROOT]   exits 1 on a circle other than those below, or on an arrow
                                    that one side has no business drawing
"""
import collections
import os
import re
import sys

PRODUCT = ('foundation', 'services', 'config', 'audio', 'effects', 'ui', 'module', 'host', 'boundary',
           'dll_runtime', 'player')
# The circles the design has, each through one arrow up that it needs. (The stand-ins of the
# host's objects implement audio/'s interfaces, and audio/'s effect base reaches them through
# boundary/module/host_object.h: they live in boundary/stand_ins/, which boundary/module never
# includes, so that audio/ and the boundary make no circle.)
ALLOWED_CIRCLES = [
    # the strength effect opens its dialog, which finds its resources through the module's instance;
    {'effects', 'module', 'ui'},
    # the system's text of an error code comes from the host's shared.dll, whose host objects are
    # services;
    {'foundation', 'host', 'services'},
]
# (from, to): rooms whose names start so. The ground floor knows nothing of the boundary; each
# side of the boundary, nothing of the other; the module's side, nothing of the stand-ins it makes
# out of line; the module, nothing of the hosts; the validator and the player kit, nothing of the
# command line; the WAV code, the effect chain and the signal generator, nothing of the commands
# that use them; the validator's tests, nothing of the reports made of their findings.
FORBIDDEN = [
    ('foundation', 'boundary/'),
    ('boundary/common', 'boundary/module'), ('boundary/common', 'boundary/player_side'),
    ('boundary/module', 'boundary/player_side'), ('boundary/player_side', 'boundary/module'),
    ('boundary/module', 'boundary/stand_ins'), ('boundary/stand_ins', 'boundary/player_side'),
    ('boundary/player_side', 'boundary/stand_ins'),
    ('player/validator', 'player/trelvo-host'), ('player/player_kit', 'player/trelvo-host'),
    ('player/player_kit', 'player/validator'),
    ('player/trelvo-host/wav', 'player/trelvo-host/commands'),
    ('player/trelvo-host/chain', 'player/trelvo-host/commands'),
    ('player/trelvo-host/signals', 'player/trelvo-host/commands'),
    ('player/validator/levels', 'player/validator/reports'),
    ('player/validator/harness', 'player/validator/reports'),
    ('player/validator/probes', 'player/validator/reports'),
] + [(room, 'player/') for room in ('foundation', 'services', 'config', 'audio', 'effects', 'ui', 'module', 'host')]
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


# Folders whose subfolders are rooms of their own (player/trelvo-host/wav, player/validator/levels).
HALLS = ('player/trelvo-host', 'player/validator')


def room(path):
    parts = path.split('/')
    if '/'.join(parts[:2]) in HALLS and len(parts) > 3:
        return '/'.join(parts[:3])
    if parts[0] in ('boundary', 'player') and len(parts) > 2:
        return parts[0] + '/' + parts[1]
    return parts[0]


def arrows(root):
    found = collections.defaultdict(list)
    for top in PRODUCT:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp', '.rc', '.inc')):
                    continue
                source = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')
                with open(os.path.join(folder, name), errors='replace') as text:
                    for line in text:
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = match.group(1)
                        if '/' not in target:
                            target = os.path.dirname(source) + '/' + target
                        if room(source) != room(target):
                            found[(room(source), room(target))].append(f'{source} -> {target}')
    return found


def circles(edges):
    graph = collections.defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    index, low, stack, on_stack, result = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.add(w)
                if w == v:
                    break
            if len(component) > 1:
                result.append(component)

    for v in sorted({n for edge in edges for n in edge}):
        if v not in index:
            visit(v)
    return result


def main(argv):
    check = '--check' in argv
    rest = [a for a in argv[1:] if a != '--check']
    root = rest[0] if rest else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    edges = arrows(root)
    found = circles(edges)
    if not check:
        for (a, b), where in sorted(edges.items()):
            print(f'{a} -> {b}  ({len(where)}; e.g. {where[0]})')
        for component in found:
            inside = sorted(f'{a} -> {b}' for a, b in edges if a in component and b in component)
            print('circle: ' + ', '.join(sorted(component)) + '  [' + '; '.join(inside) + ']')
        if not found:
            print('circles: none')
        return 0
    faults = []
    for component in found:
        if component not in ALLOWED_CIRCLES:
            inside = sorted(f'{edges[(a, b)][0]}' for a, b in edges if a in component and b in component)
            faults.append('a circle of ' + ', '.join(sorted(component)) + ': ' + '; '.join(inside))
    for (a, b), where in sorted(edges.items()):
        for low, high in FORBIDDEN:
            if a.startswith(low) and b.startswith(high):
                faults.append(f'{a} reaches up to {b}: {where[0]}')
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
