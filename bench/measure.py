#!/usr/bin/env python3
"""The benchmarks behind bench/run. Runs inside a private X display and sound server (DISPLAY and
PULSE_SERVER set) and prints one table. Every figure is put beside its anchor measured in the
same run, because the machines are shared and noisy.

    measure.py BUILD_DIR DATA_DIR [--runs N] [--idle-seconds S] [figure ...]

Figures: startup idle memory click clicks length decode (all by default)."""
import argparse
import ctypes
import datetime
import glob
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIGURES = ['startup', 'idle', 'memory', 'click', 'clicks', 'length', 'decode']


# ---------------------------------------------------------------- the window, read from its form

def form_layout():
    """Window-relative rectangles of every control, and the page each tab-strip control is on."""
    tree = ET.parse(os.path.join(ROOT, 'app', 'waghf0.ui'))
    top = tree.getroot().find('widget')
    rects, parent_of = {}, {}

    def geometry(w):
        for p in w.findall('property'):
            if p.get('name') == 'geometry':
                r = p.find('rect')
                return [int(r.find(k).text) for k in ('x', 'y', 'width', 'height')]
        return [0, 0, 0, 0]

    def walk(w, ox, oy, parent):
        x, y, width, height = geometry(w)
        rects[w.get('name')] = (ox + x, oy + y, width, height)
        parent_of[w.get('name')] = parent
        for c in w.findall('widget'):
            walk(c, ox + x, oy + y, w.get('name'))

    for c in top.findall('widget'):
        walk(c, 0, 0, top.get('name'))
    page_of_container = {}
    for p in top.iter('property'):
        m = re.fullmatch(r'tab\((\d)\)contctrlcap\(\d+\)', p.get('name') or '')
        if m:
            page_of_container[p.find('string').text] = int(m.group(1))

    def page(name):
        while name in parent_of:
            if name in page_of_container:
                return page_of_container[name]
            name = parent_of[name]
        return None

    return rects, page


def catalogue():
    source = open(os.path.join(ROOT, 'lessons', 'catalogue.cpp'), encoding='utf-8').read()
    return re.findall(r'\{"(Option\d+)", R"\((.*?)\)"\}', source)


# Tab centres as the strip lays them out (right to left), relative to the window.
TAB_CENTRES = {0: (542, 79), 1: (434, 79), 2: (353, 79), 3: (272, 79)}
CLICK_LESSON = 'Option51'  # a lesson of the top row, in view on every page
PLAYER_VOLUME = 88  # the player's stored volume, at which the click floor plays the lesson too


def option_point(rects, name):
    # Right-to-left: the indicator, which always takes the click, sits at the right end.
    x, y, w, h = rects[name]
    return x + w - 8, y + h // 2


# ---------------------------------------------------------------- X: clicks and windows

class X:
    def __init__(self):
        self.xlib = ctypes.CDLL('libX11.so.6')
        self.xtst = ctypes.CDLL('libXtst.so.6')
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.dpy = self.xlib.XOpenDisplay(None)
        if not self.dpy:
            sys.exit('measure: no X display')

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.xlib.XFlush(self.dpy)

    def click(self, x, y, settle=0.05):
        """Clicks at a screen point; returns the monotonic time the click went to the server."""
        self.move(x, y)
        time.sleep(settle)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.xlib.XFlush(self.dpy)
        return time.monotonic()


def window_origin(window_id):
    out = subprocess.run(['xwininfo', '-id', window_id], capture_output=True, text=True).stdout
    x = int(re.search(r'Absolute upper-left X:\s+(-?\d+)', out).group(1))
    y = int(re.search(r'Absolute upper-left Y:\s+(-?\d+)', out).group(1))
    return x, y


# ---------------------------------------------------------------- processes

class Program:
    """A program started through firstpaint and left running."""

    def __init__(self, build, argv, env=None):
        out = subprocess.run([os.path.join(build, 'bench', 'firstpaint'), '--keep'] + argv,
                             capture_output=True, text=True, env=env)
        if out.returncode != 0:
            raise RuntimeError(f'{argv[0]}: {out.stderr.strip()}')
        ms, pid, window = out.stdout.split()
        self.paint_ms, self.pid, self.window = float(ms), int(pid), window
        self.origin = window_origin(window)

    def cpu_ns(self):
        return cpu_ns(self.pid)

    def status_kb(self, field):
        for line in open(f'/proc/{self.pid}/status'):
            if line.startswith(field + ':'):
                return int(line.split()[1])
        return 0

    def stop(self):
        try:
            os.kill(self.pid, 15)
        except ProcessLookupError:
            return
        for _ in range(100):
            try:
                os.kill(self.pid, 0)
            except ProcessLookupError:
                return
            # firstpaint left it to init; it is reaped there.
            if open(f'/proc/{self.pid}/stat').read().split()[2] == 'Z':
                return
            time.sleep(0.05)
        os.kill(self.pid, 9)


def display_server_pid():
    """The private Xvfb of scripts/with-test-env, which started this script beside it."""
    parent = os.getppid()
    for stat in glob.glob('/proc/[0-9]*/stat'):
        try:
            fields = open(stat).read().rsplit(')', 1)[1].split()
            comm = open(stat.replace('stat', 'comm')).read().strip()
        except OSError:
            continue
        if comm == 'Xvfb' and int(fields[1]) == parent:
            return int(stat.split('/')[2])
    return None


def cpu_ns(pid):
    """CPU time of all the process's threads, in ns (the scheduler's count, not clock ticks)."""
    total = 0
    for f in glob.glob(f'/proc/{pid}/task/*/schedstat'):
        try:
            total += int(open(f).read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def first_paint(build, argv):
    out = subprocess.run([os.path.join(build, 'bench', 'firstpaint')] + argv,
                         capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(f'{argv[0]}: {out.stderr.strip()}')
    return float(out.stdout.split()[0])


# ---------------------------------------------------------------- sound capture

class SinkRecording:
    """The sink's monitor, recorded by a tool whose lines or bytes a thread appends as blocks."""

    def arriving(self, timeout):
        """Every block recorded, then each new one as it comes, until the timeout."""
        end = time.monotonic() + timeout
        seen = 0
        while time.monotonic() < end:
            with self.lock:
                blocks = self.blocks[seen:]
                seen = len(self.blocks)
            yield from blocks
            time.sleep(0.002)

    def close(self):
        self.proc.terminate()
        self.proc.wait()


class Capture(SinkRecording):
    """Records the null sink's monitor; each block carries the time it arrived."""

    def __init__(self):
        self.rate = int(os.environ.get('NEMLOR_TEST_SINK_RATE', '8000'))
        self.channels = int(os.environ.get('NEMLOR_TEST_SINK_CHANNELS', '1'))
        sink = os.environ.get('NEMLOR_TEST_SINK', 'test')
        self.proc = subprocess.Popen(
            ['parec', '-d', sink + '.monitor', '--raw', '--format=s16le', f'--rate={self.rate}',
             f'--channels={self.channels}', '--latency-msec=2'],
            stdout=subprocess.PIPE, bufsize=0)
        self.blocks = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        rest = b''
        while True:
            data = os.read(fd, 4096)
            if not data:
                return
            t = time.monotonic()
            data = rest + data
            cut = len(data) - len(data) % (2 * self.channels)
            rest = data[cut:]
            with self.lock:
                self.blocks.append((t, data[:cut]))

    def first_sound_after(self, t0, timeout=5.0, threshold=64):
        """Milliseconds from t0 to the first sample above the threshold, or None."""
        for t, data in self.arriving(timeout):
            if t < t0:
                continue
            samples = memoryview(data).cast('h')
            for i, s in enumerate(samples):
                if abs(s) > threshold:
                    frames_after = (len(samples) - i) // self.channels
                    return (t - frames_after / self.rate - t0) * 1000
        return None

    def quiet_for(self, seconds, timeout=15.0, threshold=64):
        """Waits until the last `seconds` recorded were silent; False if not within the timeout."""
        end = time.monotonic() + timeout
        need = int(seconds * self.rate) * self.channels
        while time.monotonic() < end:
            tail, k = [], 0
            with self.lock:
                for _, data in reversed(self.blocks):
                    if k >= need * 2:
                        break
                    tail.append(data)
                    k += len(data)
            samples = memoryview(b''.join(reversed(tail))).cast('h')
            if len(samples) >= need and all(abs(v) <= threshold for v in samples[-need:]):
                return True
            time.sleep(0.05)
        return False


class GraphCapture(SinkRecording):
    """PipeWire's graph dates its own quanta: the sink's monitor through PipeWire's protocol
    (bench/tools/sinkonsets), each block dated by the start of the graph cycle that made it.
    parec's blocks through pipewire-pulse are cut to its fragment size, not to the graph's
    quanta, and are dated by when they arrive."""

    def __init__(self, build):
        self.rate = int(os.environ.get('NEMLOR_TEST_SINK_RATE', '8000'))
        sink = os.environ.get('NEMLOR_TEST_SINK', 'test')
        self.proc = subprocess.Popen(
            [os.path.join(build, 'bench', 'sinkonsets'), sink, str(self.rate)],
            stdout=subprocess.PIPE, text=True, bufsize=1)
        self.blocks = []  # (start ms on the monotonic clock, frames, first loud frame or -1)
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        # Listening once the graph has handed over its first block.
        end = time.monotonic() + 5
        while not self.blocks and time.monotonic() < end:
            time.sleep(0.01)
        if not self.blocks:
            sys.exit('measure: sinkonsets heard nothing from the sink')

    def _read(self):
        for line in self.proc.stdout:
            start, frames, loud = line.split()
            with self.lock:
                self.blocks.append((float(start), int(frames), int(loud)))

    def first_sound_after(self, t0, timeout=5.0, threshold=64):
        """Milliseconds from t0 to the first loud sample, or None (the threshold is the tool's)."""
        for start, _, loud in self.arriving(timeout):
            at = start + loud * 1000 / self.rate
            if loud >= 0 and at >= t0 * 1000:
                return at - t0 * 1000
        return None

    def quiet_for(self, seconds, timeout=15.0, threshold=64):
        """Waits until the last `seconds` heard were silent; False if not within the timeout."""
        end = time.monotonic() + timeout
        need = seconds * self.rate
        while time.monotonic() < end:
            with self.lock:
                frames = 0
                quiet = False
                for _, n, loud in reversed(self.blocks):
                    if loud >= 0:
                        break
                    frames += n
                    if frames >= need:
                        quiet = True
                        break
            if quiet:
                return True
            time.sleep(0.05)
        return False



def capture_for(build):
    """The sink's monitor as the server's own clock dates it best."""
    return GraphCapture(build) if sound_server() == 'PipeWire' else Capture()


# ---------------------------------------------------------------- test files

def make_test_files(build, data):
    os.makedirs(data, exist_ok=True)
    base = os.path.join(data, 'base.wav')
    if not os.path.exists(base):
        speech = os.path.join(data, 'speech.wav')
        tone = os.path.join(data, 'tone.wav')
        text = ' '.join(['قواعد قرائت قرآن', 'حروف و مخارج حروف', 'صفات حروف', 'احکام حروف',
                         'وقف و ابتداء'] * 3)
        spoken = os.path.join(data, 'spoken.wav')
        subprocess.run(['espeak-ng', '-v', 'fa', '-s', '150', '-w', spoken, text], check=True)
        subprocess.run(['sox', '-D', '-q', spoken, '-r', '16000', '-c', '1', speech], check=True)
        # Sound from the very first sample, so that a start is a start.
        subprocess.run(['sox', '-D', '-q', '-n', '-r', '16000', '-c', '1', tone,
                        'synth', '0.3', 'sine', '440', 'vol', '0.5'], check=True)
        subprocess.run(['sox', '-D', '-q', tone, speech, '-r', '16000', '-c', '1', base],
                       check=True)
    files = {}
    for name, seconds in [('0.5s', 0.5), ('2s', 2), ('10min', 600), ('60min', 3600)]:
        nb = os.path.join(data, f'nb-{name}.amr')
        if not os.path.exists(nb):
            subprocess.run(['sox', '-D', '-q', base, '-r', '8000', '-c', '1', '-t', 'amr-nb',
                            '-C', '7', nb + '.part', 'repeat', str(int(seconds // 10 + 1)),
                            'trim', '0', str(seconds)], check=True)
            os.replace(nb + '.part', nb)
        files['nb-' + name] = nb
    wb = os.path.join(data, 'wb-60min.amr')
    if not os.path.exists(wb):
        with open(wb + '.part', 'wb') as out:
            sox = subprocess.Popen(['sox', '-D', '-q', base, '-t', 'raw', '-e', 'signed',
                                    '-b', '16', '-r', '16000', '-c', '1', '-', 'repeat', '361',
                                    'trim', '0', '3600'], stdout=subprocess.PIPE)
            subprocess.run([os.path.join(build, 'bench', 'amrwbencode')], stdin=sox.stdout,
                           stdout=out, check=True)
            sox.wait()
        os.replace(wb + '.part', wb)
    files['wb-60min'] = wb
    return files


def program_folder_with(program, data, lesson_path, recording, name):
    """A program folder of its own: the program and its sound module beside a data folder whose
    one lesson is `recording`."""
    folder = os.path.join(data, 'program-' + name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy2(program, folder)
    module = os.path.join(os.path.dirname(program), 'nemlor-sound.so')
    if os.path.exists(module):
        shutil.copy2(module, folder)
    target = os.path.join(folder, *lesson_path.strip('\\').split('\\'))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    os.symlink(os.path.abspath(recording), target)
    return os.path.join(folder, 'nemlor')


# ---------------------------------------------------------------- the figures

class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, values, anchor_name, anchor_values, goal, unit, ratio_goal=None):
        med = statistics.median(values) if values else float('nan')
        amed = statistics.median(anchor_values) if anchor_values else None
        ratio = med / amed if amed else None
        self.rows.append((figure, unit, med, (min(values), max(values)) if values else None,
                          anchor_name, amed, ratio, goal, len(values)))
        print(f'  {figure}: {fmt(med)} {unit}' + (f'  (anchor {fmt(amed)}, ratio {ratio:.2f})'
                                                   if ratio else ''), flush=True)

    def print(self, header):
        print()
        print(header)
        cols = ['Figure', 'Median', 'Min–max', 'n', 'Anchor (same run)', 'Anchor median',
                'Ratio', 'Goal']
        lines = []
        for figure, unit, med, span, aname, amed, ratio, goal, n in self.rows:
            lines.append([figure, f'{fmt(med)} {unit}',
                          f'{fmt(span[0])}–{fmt(span[1])}' if span else '–', str(n),
                          aname or '–', f'{fmt(amed)} {unit}' if amed is not None else '–',
                          f'{ratio:.2f}×' if ratio is not None else '–', goal])
        print('| ' + ' | '.join(cols) + ' |')
        print('|' + '|'.join('---' for _ in cols) + '|')
        for line in lines:
            print('| ' + ' | '.join(line) + ' |')


def fmt(v):
    if v is None:
        return '–'
    if abs(v) >= 100:
        return f'{v:.0f}'
    if abs(v) >= 10:
        return f'{v:.1f}'
    return f'{v:.3g}' if abs(v) < 1 else f'{v:.2f}'


def bench_startup(args, table):
    floor, prog = [], []
    for _ in range(args.runs * 3):
        floor.append(first_paint(args.build, [os.path.join(args.build, 'bench', 'nemlor_floor')]))
        prog.append(first_paint(args.build, [args.program]))
    table.add('Start → first paint', prog, 'floor', floor, '≤ 1.2× floor', 'ms')


def bench_idle(args, table):
    rects, page_of = form_layout()
    x = X()
    floor_cpu, waking_cpu, page_cpu = [], [], {p: [] for p in range(4)}
    # The display server's share: the floors send it nothing while idle, so it is the program's.
    server = display_server_pid()
    server_cpu = {p: [] for p in range(4)}
    floor_mem, prog_mem = [], []
    floor_exe = os.path.join(args.build, 'bench', 'nemlor_floor')
    for _ in range(args.runs):
        floor = Program(args.build, [floor_exe, '-geometry', '+640+0'])
        # What one wake-up per butterfly frame (15 cs) costs on this machine, doing nothing else.
        waking = Program(args.build, [floor_exe, '-geometry', '+640+300', '--wake-ms', '150'])
        prog = Program(args.build, [args.program])
        time.sleep(2)
        floor_mem.append(floor.status_kb('VmHWM') / 1024)
        prog_mem.append(prog.status_kb('VmHWM') / 1024)
        for page in [0, 1, 2, 3]:
            tx, ty = TAB_CENTRES[page]
            x.click(prog.origin[0] + tx, prog.origin[1] + ty)
            x.move(1000, 760)  # out of both windows, so no hover repaints
            time.sleep(2)
            s0 = cpu_ns(server) if server else 0
            f0, w0, p0, t0 = floor.cpu_ns(), waking.cpu_ns(), prog.cpu_ns(), time.monotonic()
            time.sleep(args.idle_seconds)
            f1, w1, p1, t1 = floor.cpu_ns(), waking.cpu_ns(), prog.cpu_ns(), time.monotonic()
            s1 = cpu_ns(server) if server else 0
            wall = (t1 - t0) * 1e9
            server_cpu[page].append((s1 - s0) / wall * 100)
            floor_cpu.append((f1 - f0) / wall * 100)
            waking_cpu.append((w1 - w0) / wall * 100)
            page_cpu[page].append((p1 - p0) / wall * 100)
        prog.stop()
        waking.stop()
        floor.stop()
    goals = {0: '≤ 0.3 %', 1: '≤ 0.3 %', 2: '≤ 0.15 %', 3: '≤ 0.3 %'}
    for page in range(4):
        table.add(f'Idle CPU, page {page}', page_cpu[page], 'floor idling', floor_cpu,
                  goals[page], '%')
    table.add('Idle CPU, page 2 (vs waking alone)', page_cpu[2],
              'floor waking every 150 ms', waking_cpu, '–', '%')
    if server:
        for page in range(4):
            table.add(f'X server CPU meanwhile, page {page}', server_cpu[page], '–', [], '–', '%')
        # What the pictures cost the machine: the program and the server, run by run.
        sum_goals = {1: '≤ 0.5 %', 2: '≤ 0.3 %'}
        for page in range(4):
            both = [a + b for a, b in zip(page_cpu[page], server_cpu[page])]
            table.add(f'Idle CPU, program + X server, page {page}', both, '–', [],
                      sum_goals.get(page, '–'), '%')
    table.add('Peak RSS after start', prog_mem, 'floor', floor_mem, '≤ 1.3× floor', 'MB')


def bench_memory(args, table):
    rects, page_of = form_layout()
    x = X()
    floor_mem, start_mem, end_mem, growth = [], [], [], []
    for _ in range(max(1, args.runs // 2)):
        floor = Program(args.build, [os.path.join(args.build, 'bench', 'nemlor_floor'),
                                     '-geometry', '+640+0'])
        prog = Program(args.build, [args.program])
        time.sleep(2)
        floor_mem.append(floor.status_kb('VmHWM') / 1024)
        start_mem.append(prog.status_kb('VmHWM') / 1024)
        current = None
        rss = []
        for control, _path in catalogue():
            page = page_of(control)
            if page is not None and page != current:
                tx, ty = TAB_CENTRES[page]
                x.click(prog.origin[0] + tx, prog.origin[1] + ty)
                current = page
                time.sleep(0.2)
            ox, oy = option_point(rects, control)
            x.click(prog.origin[0] + ox, prog.origin[1] + oy)
            time.sleep(0.4)
            rss.append(prog.status_kb('VmRSS') / 1024)
        end_mem.append(prog.status_kb('VmHWM') / 1024)
        # Growth from the first lesson played to the last: buffers made once are no growth.
        growth.append(rss[-1] - rss[0])
        prog.stop()
        floor.stop()
    table.add('Peak RSS after 68 lessons', end_mem, 'floor', floor_mem, '≤ 1.3× floor', 'MB')
    table.add('RSS growth, lesson 1 → 68', growth, None, [], '≈ 0', 'MB')


def click_settle():
    """The pause between moving the pointer and clicking: 100 ms, and up to 50 ms more at random,
    so that a click falls anywhere in the server's period. The clicks of a run follow the sound
    before them, which the graph's quanta date: with a fixed pause every click of one side fell at
    much the same place in PipeWire's quantum, and the two sides at different places."""
    return 0.1 + random.uniform(0, 0.05)


def sound_server():
    """PulseAudio, or PipeWire through pipewire-pulse, as the server says of itself."""
    info = subprocess.run(['pactl', 'info'], capture_output=True, text=True).stdout
    return 'PipeWire' if 'on PipeWire' in info else 'PulseAudio'


def click_to_sound(args, x, capture, argv, point, env=None):
    """Starts a program, clicks once, returns ms to the first sound."""
    prog = Program(args.build, argv, env=env)
    try:
        time.sleep(1.0)
        t0 = x.click(prog.origin[0] + point[0], prog.origin[1] + point[1], settle=click_settle())
        return capture.first_sound_after(t0)
    finally:
        prog.stop()
        time.sleep(0.3)


def clicks_to_sound(args, x, capture, argv, point, later, env=None):
    """Starts a program and clicks once, then `later` times more, each once the sound before has
    ended; returns ms to the first sound of the first click and of each later one."""
    prog = Program(args.build, argv, env=env)
    try:
        time.sleep(1.0)
        heard = []
        for _ in range(1 + later):
            t0 = x.click(prog.origin[0] + point[0], prog.origin[1] + point[1], settle=click_settle())
            heard.append(capture.first_sound_after(t0))
            capture.quiet_for(0.5)
        return heard[0], heard[1:]
    finally:
        prog.stop()
        time.sleep(0.3)


def bench_later_clicks(args, table, files):
    """First and later clicks of one program run against the floor: a corked stream uncorked by
    the same click, in a window of its own. The floor plays the same lesson as the program hears
    it, so that the codec's lead-in (some 5 ms before a sample passes the threshold) counts on
    both sides."""
    rects, _ = form_layout()
    x = X()
    capture = capture_for(args.build)
    point = option_point(rects, CLICK_LESSON)
    program = program_folder_with(args.program, args.data, lesson_path(CLICK_LESSON),
                                  files['nb-0.5s'], 'nb-0.5s')
    floor = os.path.join(args.build, 'bench', 'nemlor_clickfloor')
    on = sound_server()
    # On PipeWire the program's own choice (PipeWire's protocol) and, in turn with it, its
    # PulseAudio client through pipewire-pulse.
    paths = [('', None)]
    if on == 'PipeWire':
        paths.append((' (pulse client)', dict(os.environ, NEMLOR_AUDIO_OUTPUT='pulse')))
    first = {name: [] for name, _ in paths}
    later = {name: [] for name, _ in paths}
    floor_first, floor_later = [], []
    for _ in range(args.runs):
        for name, env in paths:
            f, l = clicks_to_sound(args, x, capture, [program], point, 4, env=env)
            first[name].append(f)
            later[name] += l
        f, l = clicks_to_sound(args, x, capture, [floor, files['nb-0.5s'], str(PLAYER_VOLUME)],
                               (100, 50), 4)
        floor_first.append(f)
        floor_later += l
    capture.close()
    # Every click's figure as well, to see the spread that the graph's quantum gives.
    if os.environ.get('NEMLOR_BENCH_VALUES'):
        for name, _ in paths:
            print(f'program{name} first', first[name], 'later', later[name])
        print('floor first', floor_first, 'later', floor_later)

    def heard(values):
        return [v for v in values if v is not None]

    floors = heard(floor_first + floor_later)
    for name, _ in paths:
        table.add(f'Click → first sound, first click, {on}{name}', heard(first[name]),
                  'corked stream uncorked', floors, '≤ 1.2× floor', 'ms')
        table.add(f'Click → first sound, later clicks, {on}{name}', heard(later[name]),
                  'corked stream uncorked', floors, '≤ 1.2× floor; ≤ first click', 'ms')
    counted = [(f'first click{name}', first[name]) for name, _ in paths]
    counted += [(f'later clicks{name}', later[name]) for name, _ in paths]
    for label, values in counted + [('floor', floor_first + floor_later)]:
        missing = sum(v is None for v in values)
        if missing:
            print(f'  note: {label} made no sound within 5 s in {missing} of {len(values)} clicks')


def lesson_path(control):
    return dict(catalogue())[control]


def bench_click(args, table, files, lengths):
    rects, _ = form_layout()
    x = X()
    capture = capture_for(args.build)
    point = option_point(rects, CLICK_LESSON)
    names = ['nb-2s', 'nb-10min', 'nb-60min'] if lengths else ['nb-2s']
    programs = {n: program_folder_with(args.program, args.data, lesson_path(CLICK_LESSON),
                                       files[n], n) for n in names}
    qmp = os.path.join(args.build, 'bench', 'nemlor_qmpclick')
    results = {n: [] for n in names}
    ffmpeg, gst = [], []
    for _ in range(args.runs * 2):
        for n in names:
            results[n].append(click_to_sound(args, x, capture, [programs[n]], point))
        if not lengths:
            for backend, into in [('ffmpeg', ffmpeg), ('gstreamer', gst)]:
                env = dict(os.environ, QT_MEDIA_BACKEND=backend)
                into.append(click_to_sound(args, x, capture, [qmp, files['nb-2s']], (100, 50),
                                           env=env))
    capture.close()

    def heard(values):
        return [v for v in values if v is not None]

    if lengths:
        base = heard(results['nb-2s'])
        for n in names:
            table.add(f'Click → sound, {n[3:]} file', heard(results[n]), '2 s file', base,
                      'flat (≤ 2 s file + 5 ms)', 'ms')
        return
    ours = heard(results['nb-2s'])
    on = sound_server()
    table.add(f'Click → first sound, {on}', ours, 'QMediaPlayer ffmpeg', heard(ffmpeg),
              '≤ 40 ms; ≤ 0.6× ffmpeg', 'ms')
    table.add(f'Click → first sound, {on} (vs GStreamer)', ours, 'QMediaPlayer gstreamer',
              heard(gst), '–', 'ms')
    for label, values in [('program', results['nb-2s']), ('ffmpeg', ffmpeg), ('gstreamer', gst)]:
        missing = sum(v is None for v in values)
        if missing:
            print(f'  note: {label} made no sound within 5 s in {missing} of {len(values)} clicks')


def bench_decode(args, table, files):
    ours_tool = os.path.join(args.build, 'bench', 'nemlor_decode')
    for name, label in [('nb-60min', 'AMR-NB 12.2k'), ('wb-60min', 'AMR-WB 23.85k')]:
        anchor, ours = [], []
        for _ in range(args.runs):
            for tool, into in [(os.path.join(args.build, 'bench', 'opencoredecode'), anchor),
                               (ours_tool, ours)]:
                if not os.path.exists(tool):
                    continue
                out = subprocess.run([tool, files[name]], capture_output=True, text=True,
                                     check=True).stdout.split()
                into.append(float(out[0]) / float(out[1]))
        if ours:
            table.add(f'Decode 60 min {label}', ours, 'opencore alone', anchor,
                      '≥ 0.9× opencore', '× real time')
        else:
            table.add(f'Decode 60 min {label} (opencore alone)', anchor, None, [], '–',
                      '× real time')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build')
    parser.add_argument('data')
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--idle-seconds', type=float, default=30)
    parser.add_argument('--program', help='the program to measure (default: BUILD/nemlor), '
                        'e.g. an older build for before-and-after figures')
    parser.add_argument('figures', nargs='*', default=FIGURES)
    args = parser.parse_intermixed_args()
    args.program = os.path.abspath(args.program or os.path.join(args.build, 'nemlor'))
    for f in args.figures:
        if f not in FIGURES:
            sys.exit(f'measure: no figure "{f}"; choose from {" ".join(FIGURES)}')
    table = Table()
    files = None
    if {'click', 'clicks', 'length', 'decode'} & set(args.figures):
        print('making the test recordings (once) ...', flush=True)
        files = make_test_files(args.build, args.data)
    for figure in FIGURES:
        if figure not in args.figures:
            continue
        print(f'{figure} ...', flush=True)
        if figure == 'startup':
            bench_startup(args, table)
        elif figure == 'idle':
            bench_idle(args, table)
        elif figure == 'memory':
            bench_memory(args, table)
        elif figure == 'click':
            bench_click(args, table, files, lengths=False)
        elif figure == 'clicks':
            bench_later_clicks(args, table, files)
        elif figure == 'length':
            bench_click(args, table, files, lengths=True)
        elif figure == 'decode':
            bench_decode(args, table, files)
    now = datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d %H:%M UTC')
    table.print(f'{now}, {os.cpu_count()} cores, {args.runs} runs, idle over '
                f'{args.idle_seconds:g} s')


if __name__ == '__main__':
    main()
