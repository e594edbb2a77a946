#!/usr/bin/env python3
"""Writes cmake/start_up_order.ld: the functions that real starts of the program run, in the order
the linker places them at the front of the code of the program and its application module.

    python3 scripts/start_up_order.py [build folder]

Needs a build with the benchmarks (build/bench/bench_process) and valgrind. The starts are
bench_process's: an empty workspace, 10,000 tasks, the notes tree with 10,000 notes, and a long
note opened. Each one is started once more under callgrind; the functions of the program and of
app.so that ran up to the measured frame, and a few seconds after it, make the list (the empty
start's first). Run it again when the start-up code has changed much: a function the list misses
is only placed among the rest of the code, and a name that no longer exists is ignored.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, 'cmake', 'start_up_order.ld')

# Benchmark, the line the program writes at its frame.
STARTS = [
    ('EmptyFirstFrame/cold:0', 'kalmo_vessa: task rows drawn'),
    ('TasksDrawn/tasks:10000/cold:0', 'kalmo_vessa: task rows drawn'),
    ('NotesTree/notes:10000/cold:0', 'kalmo_vessa: notes tree drawn'),
    ('LongNoteFirstOpen/lines:5000/cold:0', 'kalmo_vessa: note text drawn'),
]
# Valgrind's seconds the profile goes on after the frame (work the first frame schedules after it).
AFTER_FRAME_S = 10
# The objects whose code is laid out, by the file name that callgrind reports.
LAID_OUT = ('/app.so', '/kalmo_vessa')
# The build folders of the static libraries and objects linked into those two.
OBJECT_DIRS = ('app', 'platform', 'engine', 'host')


def capture():
    """Called by bench_process in place of the program: keeps the start's home, environment and
    arguments, then runs the program."""
    out = os.path.join(os.environ['KV_ORDER_CAPTURE_DIR'], str(time.time_ns()))
    os.makedirs(out)
    shutil.copytree(os.environ['HOME'], os.path.join(out, 'home'), symlinks=True)
    with open(os.path.join(out, 'env'), 'w') as f:
        f.write('\0'.join(f'{k}={v}' for k, v in os.environ.items() if not k.startswith('KV_ORDER_')))
    with open(os.path.join(out, 'args'), 'w') as f:
        f.write('\0'.join(sys.argv[1:]))
    os.execv(os.environ['KV_ORDER_PROGRAM'], [os.environ['KV_ORDER_PROGRAM']] + sys.argv[1:])


def profile(start_dir, program, line, out):
    """Runs a captured start under callgrind; dumps at the frame's line and AFTER_FRAME_S later.
    Returns the two dump files."""
    env = dict(x.split('=', 1) for x in open(os.path.join(start_dir, 'env')).read().split('\0') if '=' in x)
    args = [a for a in open(os.path.join(start_dir, 'args')).read().split('\0') if a]
    work = tempfile.mkdtemp()
    home = os.path.join(work, 'home')
    shutil.copytree(os.path.join(start_dir, 'home'), home, symlinks=True)
    old = env['HOME']
    env = {k: v.replace(old, home) for k, v in env.items()}
    for folder, _, files in os.walk(home):
        for name in files:
            if name.endswith('.json'):
                path = os.path.join(folder, name)
                text = open(path, errors='surrogateescape').read()
                if old in text:
                    open(path, 'w', errors='surrogateescape').write(text.replace(old, home))
    proc = subprocess.Popen(['valgrind', '--tool=callgrind', '--demangle=no', '--dump-instr=no',
                             '--callgrind-out-file=' + out + '.%p', program] + args,
                            env=env, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seen = b''
    started = time.time()
    while line.encode() not in seen and time.time() - started < 900:
        chunk = proc.stderr.read1(65536)
        if not chunk:
            break
        seen += chunk
    if line.encode() not in seen:
        proc.kill()
        sys.exit(f'{program} wrote no "{line}" under callgrind:\n{seen.decode(errors="replace")}')
    subprocess.run(['callgrind_control', '-d', 'frame', str(proc.pid)], check=True, capture_output=True)
    time.sleep(AFTER_FRAME_S)
    subprocess.run(['callgrind_control', '-d', 'after', str(proc.pid)], check=True, capture_output=True)
    time.sleep(1)
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    shutil.rmtree(work, ignore_errors=True)
    return [f'{out}.{proc.pid}.1', f'{out}.{proc.pid}.2']


def functions_run(dump):
    """The (object, symbol) pairs of the laid-out objects that ran in a callgrind dump, the most
    instructions first."""
    names = {'ob': {}, 'fn': {}}
    current = None
    ob = None
    costs = {}
    call_line = False
    for raw in open(dump, errors='replace'):
        line = raw.rstrip('\n')
        m = re.match(r'(c?)(ob|fn)=\((\d+)\)(?: (.*))?$', line)
        if m:
            if m.group(4) is not None:
                names[m.group(2)][m.group(3)] = m.group(4)
            if not m.group(1):
                value = names[m.group(2)][m.group(3)]
                if m.group(2) == 'ob':
                    ob = value
                else:
                    current = (ob, value.split("'")[0])
            continue
        if line.startswith('calls='):
            call_line = True  # the next cost line is the call's inclusive cost
            continue
        if line[:1].isdigit() or line[:1] in '+-*':
            if call_line:
                call_line = False
                continue
            parts = line.split()
            if current and len(parts) > 1:
                costs[current] = costs.get(current, 0) + int(parts[1])
    ran = [(k, c) for k, c in costs.items() if c > 0 and k[0] and k[0].endswith(LAID_OUT)]
    return [k[1] for k, _ in sorted(ran, key=lambda kc: -kc[1])]


def sections_of(build):
    """Every function symbol of the objects linked into the program and app.so, with its section."""
    objects = []
    for d in OBJECT_DIRS:
        for folder, _, files in os.walk(os.path.join(build, d)):
            objects += [os.path.join(folder, f) for f in files if f.endswith('.o')]
    sections = {}
    for i in range(0, len(objects), 200):
        table = subprocess.run(['objdump', '-t'] + objects[i:i + 200], capture_output=True, text=True,
                               check=True).stdout
        for line in table.splitlines():
            # "<value> <7 flag characters> <section>\t<size> <name>"
            if len(line) < 26 or line[23] != 'F' or '\t' not in line:
                continue
            section, rest = line[25:].split('\t', 1)
            name = rest.split()[-1]
            if section.startswith('.text.'):
                sections.setdefault(name, set()).add(section)
    return sections


def main():
    if os.environ.get('KV_ORDER_CAPTURE_DIR'):
        capture()
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build'))
    bench = os.path.join(build, 'bench', 'bench_process')
    program = os.path.join(build, 'bin', 'kalmo_vessa')
    for tool in ('valgrind', 'callgrind_control', 'objdump'):
        if not shutil.which(tool):
            sys.exit(f'{tool} is needed')
    if not os.access(bench, os.X_OK):
        sys.exit(f'{bench} is missing: build bench_process first')
    work = tempfile.mkdtemp(prefix='kv_start_up_order.')
    frames, afters = [], []
    for i, (benchmark, line) in enumerate(STARTS):
        captured = os.path.join(work, f'start{i}')
        os.makedirs(captured)
        env = dict(os.environ, KV_FIRST_USE_PAIRS='1', KV_FIRST_USE_PROGRAM=os.path.abspath(__file__),
                   KV_ORDER_CAPTURE_DIR=captured, KV_ORDER_PROGRAM=program)
        run = subprocess.run([bench, f'--benchmark_filter=BM_FirstUse_{benchmark}/'], env=env,
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f'bench_process failed:\n{run.stdout}{run.stderr}')
        if not os.listdir(captured):
            sys.exit(f'bench_process started no program for {benchmark}')
        # The last start is the measured one (the first warms the caches and writes first files).
        last = os.path.join(captured, sorted(os.listdir(captured))[-1])
        print(f'{benchmark}: profiling', flush=True)
        frame, after = profile(last, program, line, os.path.join(work, f'callgrind{i}'))
        frames.append(frame)
        afters.append(after)
    order = []
    seen = set()
    for dump in frames + afters:
        for name in functions_run(dump):
            if name not in seen:
                seen.add(name)
                order.append(name)
    sections = sections_of(build)
    placed = []
    for name in order:
        for section in sorted(sections.get(name, ())):
            if section not in seen:
                seen.add(section)
                placed.append(section)
    with open(OUTPUT, 'w') as f:
        f.write('/* Written by scripts/start_up_order.py: the functions that starts of the program run,\n'
                '   placed together at the front of the code. */\n'
                'SECTIONS\n{\n  .text.start_up :\n  {\n')
        f.writelines(f'    *({s})\n' for s in placed)
        f.write('  }\n}\nINSERT BEFORE .text;\n')
    print(f'{len(order)} functions ran, {len(placed)} sections placed: {OUTPUT}')
    shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
