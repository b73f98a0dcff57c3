#!/usr/bin/env python3
"""Ctrl+C typed in a terminal: the host runs on a pseudo-terminal that is sent
^C, as a person's keyboard does, in a batch of large PNGs (inside a codec call
that cannot stop part-way), in a batch of small files (results committed all
the time, and one held in its writes), in a single run, and through the
launcher in its first moment; and
a run held by a full pipe that nobody reads is sent SIGINT.

Each stop ends with status 130 (the seconds from ^C are printed, and checked
against half a second with ENGRAVE_TIMED_CHECKS=1), its one stop line at the
start of a line of its own once the progress line is cleared, no temporary
file, and every result present whole (byte for byte the one a full run
writes); an OUT that was there before stays as it was unless a whole result
replaced it. Args: wine-run.sh, bin folder, source folder."""
import fcntl
import fnmatch
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

run, bin_dir, src = sys.argv[1:4]
host = os.path.join(bin_dir, 'fxhost.exe')


def temp_name_pattern():
    """The glob of the host's temporary files, from the header that makes them."""
    parts = {}
    with open(os.path.join(src, 'host', 'fxhost', 'core', 'tempname.h')) as f:
        for line in f:
            m = re.match(r'#define TEMP_NAME_(PREFIX|SUFFIX) "(.*)"$', line.strip())
            if m:
                parts[m.group(1)] = m.group(2)
    return parts['PREFIX'] + '*' + parts['SUFFIX']


temp_pattern = temp_name_pattern()


def temporary(name):
    return fnmatch.fnmatchcase(name, temp_pattern)

work = tempfile.mkdtemp()
failures = []


def check(what, ok, detail=''):
    if not ok:
        failures.append(what + (': ' + detail if detail else ''))
        print('FAILED: ' + what + (': ' + detail if detail else ''))


def typed_stop(cmd, marker, delay, env=None):
    """Runs cmd on a pty; 'delay' seconds after 'marker' shows (or after the
    start, marker None) sends ^C. The status, the seconds from ^C to the
    process's end (not the terminal's: Wine's console keeps it a while), and
    everything shown."""
    pid, fd = pty.fork()
    if pid == 0:
        if env:
            os.environ.update(env)
        os.execvp(cmd[0], cmd)
    out, seen, sent, ended, status = b'', None, None, None, 0
    started = time.time()
    if marker is None:
        seen = started
    while ended is None:
        ready, _, _ = select.select([fd], [], [], 0.002)
        if ready:
            try:
                out += os.read(fd, 65536)
            except OSError:
                pass
        if seen is None and marker in out:
            seen = time.time()
        if sent is None and seen is not None and time.time() - seen >= delay:
            os.write(fd, b'\x03')
            sent = time.time()
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            ended = time.time()
        elif time.time() - started > 120:
            os.kill(pid, 9)
    try:
        while select.select([fd], [], [], 0.05)[0]:
            out += os.read(fd, 65536)
    except OSError:
        pass
    os.close(fd)
    return os.waitstatus_to_exitcode(status), (ended - sent) if sent else None, out


def screen(out):
    """The lines a terminal shows for the bytes: \\r goes back, ESC[K clears."""
    text = re.sub(r'\x1b\[\?25[lh]', '', out.decode('utf-8', 'replace'))
    lines, line, col, i = [], [], 0, 0
    while i < len(text):
        c = text[i]
        if text.startswith('\x1b[K', i):
            del line[col:]
            i += 3
            continue
        if c == '\r':
            col = 0
        elif c == '\n':
            lines.append(''.join(line).rstrip())
            line, col = [], 0
        else:
            line[col:col + 1] = [c]
            col += 1
        i += 1
    lines.append(''.join(line).rstrip())
    return [l for l in lines if l]


def same(a, b):
    with open(a, 'rb') as x, open(b, 'rb') as y:
        return x.read() == y.read()


def check_stop(name, status, seconds, out, timed=True, echoed=False):
    check(name + ': status 130', status == 130, str(status))
    # The time is a figure, printed; only ENGRAVE_TIMED_CHECKS=1 makes it a
    # check, since a slow or busy machine may take longer.
    if timed:
        print('%s: stopped %s after ^C' % (name, '%.3f s' % seconds if seconds is not None
                                            else 'never sent'))
        if os.environ.get('ENGRAVE_TIMED_CHECKS') == '1':
            check(name + ': stopped within 0.5 s', seconds is not None and seconds <= 0.5,
                  '%.3f s' % seconds if seconds is not None else 'never sent')
    shown = screen(out)
    if echoed:   # the launcher's own line follows the terminal's echo
        shown = [l[2:] if l.startswith('^C') else l for l in shown]
    stops = [l for l in shown if 'stopped' in l]
    check(name + ': one stop line, on a line of its own', len(stops) == 1 and
          re.match(r'^engrave: (\S+: )?stopped[;. ]', stops[0]) is not None, repr(shown[-3:]))
    check(name + ': the stop line is the last one', bool(shown) and shown[-1] == (stops or [''])[0],
          repr(shown[-3:]))
    return stops[0] if stops else ''


def check_folder(name, folder, reference, before=None):
    """No temporary file; each file is the whole result, or as it was before."""
    for entry in os.listdir(folder):
        path = os.path.join(folder, entry)
        check(name + ': no temporary file', not temporary(entry), entry)
        if not temporary(entry):
            check(name + ': ' + entry + ' whole', same(path, reference) or
                  (before is not None and same(path, before)), entry)


def host_run(*args):
    return subprocess.run([run, host] + list(args), stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, check=True)


# Large photographs: a PNG's first band decodes all of it (about 2 s).
big = os.path.join(work, 'big.png')
subprocess.run(['convert', '-size', '8000x6000', 'gradient:red-blue', '-seed', '1',
                '-attenuate', '0.3', '+noise', 'Gaussian', '-define', 'png:compression-level=1',
                '-depth', '8', big], check=True)
sample = os.path.join(src, 'samples', 'coffee.png')
big_in, small_in = os.path.join(work, 'big_in'), os.path.join(work, 'small_in')
os.mkdir(big_in)
os.mkdir(small_in)
for i in range(6):
    shutil.copy(big, os.path.join(big_in, 'p%d.png' % i))
# Enough of them that the batch is still running 0.6 s in, as fast as they read.
SMALL = 200
for i in range(SMALL):
    shutil.copy(sample, os.path.join(small_in, 's%03d.png' % i))
big_ref, small_ref = os.path.join(work, 'big_ref.png'), os.path.join(work, 'small_ref.png')
host_run(big, big_ref, '--quiet')
host_run(sample, small_ref, '--quiet')

# A batch of large files, stopped in the first decode and later in the writes.
for delay in (0.5, 3.0):
    out_dir = os.path.join(work, 'big_out')
    shutil.rmtree(out_dir, ignore_errors=True)
    status, seconds, out = typed_stop(
        [run, host, big_in, '--out-dir', out_dir, '--jobs', '3'], b'made the folder', delay)
    name = 'large batch, ^C %.1f s in' % delay
    check_stop(name, status, seconds, out)
    check_folder(name, out_dir, big_ref)

# Small files committed all the time: the files the line counts are there,
# whole; ^C 0.2 s in, and in writes held until it comes (the whole batch takes
# about a second, so a later moment could find it finished).
out_dir = os.path.join(work, 'small_out')
for name, marker, delay, hold in (('small batch, ^C 0.2 s in', b' files, ', 0.2, []),
                                  ('small batch, ^C in its writes', b'holding in write', 0,
                                   ['--hold-in', 'write'])):
    shutil.rmtree(out_dir, ignore_errors=True)
    status, seconds, out = typed_stop(
        [run, host, small_in, '--out-dir', out_dir, '--jobs', '4'] + hold, marker, delay)
    line = check_stop(name, status, seconds, out)
    check_folder(name, out_dir, small_ref)
    written = re.search(r'stopped; (\d+) of %d files written' % SMALL, line)
    results = [e for e in os.listdir(out_dir) if not temporary(e)]
    check(name + ': the line counts the results', written is not None and
          int(written.group(1)) == len(results), '%s, %d there' % (line, len(results)))

# A single run over an OUT that exists: stopped once its bar shows the first
# band done, while the next are read and written, OUT stays.
single = os.path.join(work, 'single')
os.mkdir(single)
out_png = os.path.join(single, 'out.png')
shutil.copy(sample, out_png)
status, seconds, out = typed_stop([run, host, big, out_png], b'engraving [', 0.0)
check_stop('single run', status, seconds, out)
check_folder('single run', single, big_ref, before=sample)


def writing_to_full_pipe(process):
    """The pipe holds at least half its room and a thread of the process
    waits in a write to it."""
    room = fcntl.fcntl(process.stdout, 1032)   # F_GETPIPE_SZ
    held = struct.unpack('i', fcntl.ioctl(process.stdout, termios.FIONREAD, b'\0' * 4))[0]
    if held < room // 2:
        return False
    for task in os.listdir('/proc/%d/task' % process.pid):
        try:
            with open('/proc/%d/task/%s/wchan' % (process.pid, task)) as f:
                if 'pipe_write' in f.read():
                    return True
        except OSError:
            pass
    return False


# Output that nobody reads: a script's pipe, full, holds the run in a write.
# Ctrl+C still ends it, with no temporary file and no OUT, though its line
# cannot be told.
blocked = os.path.join(work, 'blocked')
os.mkdir(blocked)
child = subprocess.Popen([run, host, big, os.path.join(blocked, 'out.png'), '--trace-progress'],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
while child.poll() is None and not writing_to_full_pipe(child):
    time.sleep(0.05)
child.send_signal(signal.SIGINT)
try:
    status = child.wait(60)
except subprocess.TimeoutExpired:
    child.kill()
    status = child.wait()
check('a full pipe: status 130', status == 130, str(status))
check_folder('a full pipe', blocked, big_ref)
check('a full pipe: no OUT', not os.path.exists(os.path.join(blocked, 'out.png')))
child.stdout.close()
child.stderr.close()

# Through the launcher, ^C in its first 0.1 s: kept until the host is ready,
# then the same one line. The launcher runs this build's host as it is, in the
# tests' prefix.
build = os.path.dirname(os.path.abspath(run))
out_dir = os.path.join(work, 'launcher_out')
env = {'ENGRAVE_BUILD': 'no', 'ENGRAVE_BUILD_DIR': build,
       'ENGRAVE_WINEPREFIX': os.path.join(build, 'wineprefix'), 'ENGRAVE_WINESERVER_SECONDS': '0'}
status, seconds, out = typed_stop([os.path.join(src, 'engrave'), big_in, '--out-dir', out_dir],
                                  None, 0.1, env)
check_stop('launcher, ^C 0.1 s in', status, seconds, out, timed=False, echoed=True)
if os.path.isdir(out_dir):
    check_folder('launcher, ^C 0.1 s in', out_dir, big_ref)

shutil.rmtree(work, ignore_errors=True)
print('%d failed' % len(failures) if failures else 'all passed')
sys.exit(1 if failures else 0)
