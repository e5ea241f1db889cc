#!/usr/bin/env python3
'''Captures as logic analysers make them, from a run's dump, and the verdicts
decode and the sigrok decoder give on them.

  capture.py make OUT DUMP [EDIT...]   writes DUMP with the edits, in order
  capture.py decode-verdict OUT ERR    decode's printout, one run a line
  capture.py decoder-verdict ANNS      the decoder's settings and warnings
  capture.py forms DUMP DIR            DUMP's changes in each equivalent form
                                       the format allows, DIR/FORM/capture.vcd
  capture.py plan SEED COUNT           runs to generate, a line each:
                                       SENDER-ARGS|EDITS|FIELD, FIELD the one
                                       the edits make one less and doubtful

Edits count writes (the dump's times, 1 for the first) as the capture holds
them at that point, and take times in the dump's units:
  skew:N:D0=-3,D1=2       the lines of write N change that far from it
  spike:LINE:N:AT:WIDTH   LINE flips AT after write N, for WIDTH
  hold:N:HOLD:REST        the run stops at write N: its level lasts HOLD, then
                          the lines rest, and the capture ends REST later
  kill:N:HOLD             the run stops at write N, its level held, and the
                          capture ends HOLD later
  from:N:AT               the analyser starts AT after write N
  again:N                 the pulse of writes N and N+1 comes twice
  stretch:N:TIMES         the phase after write N lasts TIMES the lead-in's
                          rest (the phase after write 2), the rest later
  drop:N                  the pulse of writes N and N+1 is left out
  miss:N                  the pulse of writes N and N+1 never reaches the
                          lines: they rest through it, nothing moved
  merge:N                 the rest of write N+1 never reaches the lines: the
                          pulse of write N lasts into the next, nothing moved
  before:LEVEL:GAP        the lines hold LEVEL from GAP before the first write
  invert                  every line the complement
  mask:M                  every level ANDed with M (lines held low)
  wires:N                 only D0 to DN-1 in the capture, as N clips take it
  scale:NUM:DEN           every time NUM/DEN as long: a run at another
                          time per iteration
  then:DUMP:GAP           DUMP follows, its first write GAP after the end

A verdict is a line a run: its settings as "hour: 3, minute: 2, ...",
"broken", or "inverted" where the capture's lines turn the other way (no run
is read after it); none for a capture without a run.
'''

import re
import sys


class Dump:
    def __init__(self, path):
        with open(path) as file:
            text = file.read()
        head, body = text.split('$enddefinitions $end', 1)
        self.head = head + '$enddefinitions $end\n'
        self.ids = {}  # line number: identifier
        for ident, name in re.findall(r'\$var\s+wire\s+1\s+(\S+)\s+D(\d)\s+\$end', head):
            self.ids[int(name)] = ident
        line_of = {ident: line for line, ident in self.ids.items()}
        self.changes = []  # (time, level of D0 to D7)
        level, time = 0, None
        for token in body.split():
            if token.startswith('#'):
                if time is not None:
                    self.add(time, level)
                time = int(token[1:])
            elif token[0] in '01xz' and token[1:] in line_of and time is not None:
                bit = 1 << line_of[token[1:]]
                level = level | bit if token[0] == '1' else level & ~bit
        if time is not None:
            self.add(time, level)
        self.end = time  # the last stamp, past the last write

    def add(self, time, level):
        if not self.changes or self.changes[-1][1] != level:
            self.changes.append((time, level))

    def write(self, path):
        with open(path, 'w') as out:
            out.write(self.head)
            out.write('$dumpvars\n' + ''.join('x{}\n'.format(self.ids[line]) for line in sorted(self.ids)) + '$end\n')
            last = None
            for time, level in self.changes:
                out.write('#{}\n'.format(time))
                for line in sorted(self.ids):
                    bit = level >> line & 1
                    if last is None or last >> line & 1 != bit:
                        out.write('{}{}\n'.format(bit, self.ids[line]))
                last = level
            out.write('#{}\n'.format(self.end))

    def time(self, write):
        return self.changes[write - 1][0]

    def level_at(self, time):
        level = 0
        for t, changed in self.changes:
            if t > time:
                break
            level = changed
        return level

    def set_changes(self, changes):
        '''Changes in time order, repeats of one level as one.'''
        self.changes = []
        for time, level in sorted(changes, key=lambda change: change[0]):
            self.add(time, level)


def line_bit(name):
    if not re.fullmatch(r'D[0-7]', name):
        raise SystemExit('no line {}'.format(name))
    return 1 << int(name[1])


def skew(dump, write, offsets):
    '''Each line of the write changes at its own offset from it.'''
    time, level = dump.changes[write - 1]
    before = dump.changes[write - 2][1]
    moves = {line_bit(name): int(offset) for name, offset in (o.split('=') for o in offsets.split(','))}
    steps = sorted({time + offset for offset in moves.values()} | {time})
    changes = dump.changes[:write - 1]
    for step in steps:
        now = before
        for bit in range(8):
            mask = 1 << bit
            if time + moves.get(mask, 0) <= step:
                now = now & ~mask | level & mask
        changes.append((step, now))
    dump.set_changes(changes + dump.changes[write:])


def spike(dump, name, write, at, width):
    bit = line_bit(name)
    start = dump.time(write) + at
    end = start + width
    changes = [(t, level ^ bit if start <= t < end else level) for t, level in dump.changes]
    changes += [(start, dump.level_at(start) ^ bit), (end, dump.level_at(end))]
    dump.set_changes(changes)


def hold(dump, write, held, rest):
    time = dump.time(write)
    dump.changes = dump.changes[:write] + [(time + held, 0xFF)]
    dump.end = time + held + rest


def kill(dump, write, held):
    dump.changes = dump.changes[:write]
    dump.end = dump.time(write) + held


def start_from(dump, write, at):
    start = dump.time(write) + at
    level = dump.level_at(start)
    later = [(t - start, changed) for t, changed in dump.changes if t > start]
    dump.changes = []
    dump.set_changes([(0, level)] + later)
    dump.end -= start


def again(dump, write):
    '''The pulse repeated as it was, the rest of the run later by its length.'''
    on, rest, after = dump.changes[write - 1:write + 2]
    length = after[0] - on[0]
    later = [(t + length, level) for t, level in dump.changes[write + 1:]]
    dump.changes = dump.changes[:write + 1] + [(on[0] + length, on[1]), (rest[0] + length, rest[1])] + later
    dump.end += length


def stretch(dump, write, times):
    lead_in_rest = dump.time(3) - dump.time(2)
    delta = times * lead_in_rest - (dump.time(write + 1) - dump.time(write))
    dump.changes = dump.changes[:write] + [(t + delta, level) for t, level in dump.changes[write:]]
    dump.end += delta


def drop(dump, write):
    on, _, after = dump.changes[write - 1:write + 2]
    length = after[0] - on[0]
    later = [(t - length, level) for t, level in dump.changes[write + 1:]]
    dump.set_changes(dump.changes[:write - 1] + later)
    dump.end -= length


def miss(dump, write):
    changes = list(dump.changes)
    changes[write - 1] = (changes[write - 1][0], changes[write - 2][1])
    dump.set_changes(changes)


def merge(dump, write):
    changes = list(dump.changes)
    changes[write] = (changes[write][0], changes[write - 1][1])
    dump.set_changes(changes)


def before(dump, level, gap):
    first = dump.changes[0][0]
    dump.set_changes([(0, level)] + [(t - first + gap, changed) for t, changed in dump.changes])
    dump.end += gap - first


def scale(dump, num, den):
    dump.changes = [(t * num // den, level) for t, level in dump.changes]
    dump.end = dump.end * num // den


def mask(dump, bits):
    dump.set_changes([(t, level & bits) for t, level in dump.changes])


def wires(dump, count):
    '''The header's other wires taken out, and their values with them.'''
    for line in [line for line in dump.ids if line >= count]:
        dump.head = re.sub(r'\$var\s+wire\s+1\s+{}\s+D{}\s+\$end\s*'.format(re.escape(dump.ids[line]), line), '',
                           dump.head)
        del dump.ids[line]


def invert(dump):
    dump.changes = [(t, ~level & 0xFF) for t, level in dump.changes]


def then(dump, path, gap):
    other = Dump(path)
    shift = dump.end + gap - other.changes[0][0]
    dump.set_changes(dump.changes + [(t + shift, level) for t, level in other.changes])
    dump.end = other.end + shift


def make(out, path, edits):
    dump = Dump(path)
    for edit in edits:
        name, *args = edit.split(':')
        if name == 'skew':
            skew(dump, int(args[0]), args[1])
        elif name == 'spike':
            spike(dump, args[0], int(args[1]), int(args[2]), int(args[3]))
        elif name == 'hold':
            hold(dump, *(int(a) for a in args))
        elif name == 'kill':
            kill(dump, *(int(a) for a in args))
        elif name == 'from':
            start_from(dump, *(int(a) for a in args))
        elif name == 'again':
            again(dump, int(args[0]))
        elif name == 'stretch':
            stretch(dump, int(args[0]), int(args[1]))
        elif name == 'drop':
            drop(dump, int(args[0]))
        elif name == 'miss':
            miss(dump, int(args[0]))
        elif name == 'merge':
            merge(dump, int(args[0]))
        elif name == 'before':
            before(dump, int(args[0], 0), int(args[1]))
        elif name == 'invert':
            invert(dump)
        elif name == 'mask':
            mask(dump, int(args[0], 0))
        elif name == 'wires':
            wires(dump, int(args[0]))
        elif name == 'scale':
            scale(dump, int(args[0]), int(args[1]))
        elif name == 'then':
            then(dump, args[0], int(args[1]))
        else:
            raise SystemExit('no edit {}'.format(edit))
    dump.write(out)


# The same changes as IEEE 1364 lets a dump write them, each form one way
# (or all at once) apart from the program's own: every line's change as a
# one-bit vector; the wires declared and changed in another order; the port
# in a nested scope, with other signals beside it changing between its
# changes; another timescale, the times scaled to the same instants; every
# line under a second identifier as well, its first one naming another
# signal in another scope too; the same identifiers declared again in a
# second scope; lines D3 to D7, where they never differ, under one
# identifier.
FORMS = {
    'vector': {'vector': True},
    'reordered': {'order': [7, 3, 1, 5, 0, 6, 2, 4]},
    'nested': {'nested': True},
    'picoseconds': {'unit': ('100 ps', 10)},
    'microseconds': {'unit': ('1 us', None)},
    'aliased': {'aliased': True},
    'rescoped': {'rescoped': True},
    'shared': {'shared': True},
    'all': {'vector': True, 'order': [2, 1, 0, 7, 6, 5, 4, 3], 'nested': True, 'unit': ('1 ps', 1000),
            'aliased': True, 'rescoped': True, 'shared': True},
}
ALIASES = {line: chr(ord('A') + line) for line in range(8)}


def write_form(dump, path, vector=False, order=None, nested=False, unit=('1 ns', 1), aliased=False, rescoped=False,
               shared=False):
    if not re.search(r'\$timescale\s+1\s*ns\s+\$end', dump.head):
        raise SystemExit('forms need a dump in nanoseconds')
    lines = [line for line in (order or range(8)) if line in dump.ids]
    scale = unit[1]
    times = [t for t, _ in dump.changes] + [dump.end]
    if scale is None:
        # Microseconds hold the instants only where every time is a whole one.
        if any(t % 1000 for t in times):
            return False
        stamp = lambda t: t // 1000
    else:
        stamp = lambda t: t * scale
    ids = {line: [dump.ids[line]] + ([ALIASES[line]] if aliased else []) for line in lines}
    upper = [line for line in range(3, 8) if line in dump.ids]
    if shared:
        if len(upper) < 2 or any(len({level >> line & 1 for line in upper}) > 1 for _, level in dump.changes):
            return False
        for line in upper:
            ids[line] = [dump.ids[upper[0]]]
    out = ['$date today $end\n$version capture.py $end\n$timescale {} $end\n'.format(unit[0])]
    if nested:
        out.append('$scope module bench $end\n$var wire 1 k clk $end\n$scope module lpt $end\n')
    else:
        out.append('$scope module lpt $end\n')
    for line in lines:
        for ident in ids[line]:
            out.append('$var wire 1 {} D{} $end\n'.format(ident, line))
    out.append('$upscope $end\n')
    if rescoped:
        out.append('$scope module probe $end\n')
        out.extend('$var wire 1 {} D{} $end\n'.format(dump.ids[line], line) for line in (0, 1, 2))
        out.append('$upscope $end\n')
    if nested:
        out.append('$var reg 8 n count $end\n$upscope $end\n')
    if aliased:
        out.append('$scope module probe $end\n$var wire 1 {} strobe $end\n$upscope $end\n'.format(
            dump.ids[lines[0]]))
    out.append('$enddefinitions $end\n$dumpvars\n')
    written = list(dict.fromkeys(ident for line in lines for ident in ids[line]))
    out.extend('x{}\n'.format(ident) for ident in written)
    if nested:
        out.append('0k\nb0 n\n')
    out.append('$end\n')

    def value(bit, ident):
        return 'b{} {}\n'.format(bit, ident) if vector else '{}{}\n'.format(bit, ident)
    last = None
    for index, (time, level) in enumerate(dump.changes):
        out.append('#{}\n'.format(stamp(time)))
        said = set()
        for line in lines:
            bit = level >> line & 1
            if last is None or last >> line & 1 != bit:
                out.extend(value(bit, ident) for ident in ids[line] if ident not in said)
                said.update(ids[line])
        if nested:
            out.append('{}k\nb{:b} n\n'.format(index % 2, index % 256))
            following = times[index + 1]
            if following - time >= 2 and scale is not None:
                out.append('#{}\n{}k\n'.format(stamp(time + (following - time) // 2), 1 - index % 2))
        last = level
    out.append('#{}\n'.format(stamp(dump.end)))
    with open(path, 'w') as file:
        file.write(''.join(out))
    return True


def forms(path, folder):
    '''Writes each form that holds the dump's instants; prints their names.'''
    import os
    dump = Dump(path)
    for name, options in FORMS.items():
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        if write_form(dump, os.path.join(folder, name, 'capture.vcd'), **options):
            print(name)


# The frame's fields in the order they are sent, with their groups' closing
# pulses after the last of each group: the numeric ones an edit may change.
FIELDS = (('hour', '--hour', 0, 23), ('minute', '--minute', 0, 59), 2,
          ('day', '--day', 1, 31), ('month', '--month', 1, 12), ('year', '--year', 2000, 2020),
          ('weekday', '--weekday', 1, 7), 3,
          ('key-mode', None, 0, 5), ('relay', None, 0, 2), ('reset', None, 0, 2), 5,
          ('key1', '--key1', 0, 9), ('key2', '--key2', 0, 9), 1)


def count_writes(values):
    '''The write that begins each count pulse of each field, from 1 for the
    lead-in separator: a pulse is two writes.'''
    write, starts = 5, {}  # past the lead-in separator and its advance
    for entry in FIELDS:
        if isinstance(entry, int):
            write += 2 + 2 * entry  # the group's end separator and its closing pulses
            continue
        name = entry[0]
        write += 2  # the field's separator
        count = values[name] - (2000 if name == 'year' else 0)
        starts[name] = [write + 2 * k for k in range(count)]
        write += 2 * count
    return starts


def plan(seed, count):
    import random
    rng = random.Random(seed)
    for _ in range(count):
        values = {name: rng.randint(low, high) for name, _, low, high in
                  (entry for entry in FIELDS if not isinstance(entry, int))}
        values['relay'] = values['reset'] = 0
        args = ' '.join('{} {}'.format(flag, values[name]) for name, flag, _, _ in
                        (entry for entry in FIELDS if not isinstance(entry, int)) if flag)
        if values['key-mode']:
            args += ' --key-mode {}'.format(values['key-mode'])
        args += ' --delay {}'.format(rng.randint(10, 30))
        starts = count_writes(values)
        numeric = [name for name, flag, low, _ in (e for e in FIELDS if not isinstance(e, int))
                   if flag and values[name] - low >= 2]
        kind = rng.choice(['none', 'miss', 'merge', 'glitch', 'skew'])
        edits, field = '', ''
        if kind in ('miss', 'merge') and numeric:
            field = rng.choice(numeric)
            pulses = starts[field]
            k = rng.randrange(len(pulses) - (1 if kind == 'merge' else 0))
            edits = '{}:{}'.format(kind, pulses[k])
        elif kind == 'glitch':
            # 3 us on a line in a rest inside the run: any run's timing folds it.
            rests = [write + 1 for pulses in starts.values() for write in pulses]
            if rests:
                edits = 'spike:D{}:{}:5000:3000'.format(rng.randint(0, 2), rng.choice(rests))
        elif kind == 'skew':
            line, ahead = rng.choice([(0, 2000), (1, 5000), (0, 9000)])
            edits = 'before:0:1000000 skew:2:D{}=-{}'.format(line, ahead)
        print('{}|{}|{}'.format(args, edits, field))


def decode_verdict(out_path, err_path):
    with open(out_path) as file:
        out = file.read()
    with open(err_path) as file:
        err = file.read()
    runs = {}
    for match in re.finditer(r'^(?:run (\d+) of \d+, [^\n]*:\n)?((?:[a-z0-9-]+: [^\n]+\n)+)', out, re.M):
        runs[int(match.group(1) or 1)] = ', '.join(match.group(2).splitlines())
    for line in err.splitlines():
        if ': the frame breaks: ' in line:
            which = re.search(r' run (\d+) of \d+, starting at ', line)
            runs[int(which.group(1)) if which else 1] = 'broken'
    # Runs before a frame the lines hold the other way are read; none after.
    return [runs[i] for i in sorted(runs)] + (['inverted'] if 'the capture looks inverted' in err else [])


def decoder_verdict(path):
    verdicts = []
    with open(path) as file:
        for line in file:
            line = line.rstrip('\n')
            if line.startswith('the frame breaks: '):
                verdicts.append('broken')
            elif line.startswith('the capture looks inverted'):
                verdicts.append('inverted')
            elif line.startswith('hour: '):
                verdicts.append(line)
    return verdicts


def main(argv):
    if len(argv) >= 3 and argv[0] == 'make':
        make(argv[1], argv[2], argv[3:])
    elif len(argv) == 3 and argv[0] == 'decode-verdict':
        print(''.join(line + '\n' for line in decode_verdict(argv[1], argv[2])), end='')
    elif len(argv) == 3 and argv[0] == 'plan':
        plan(int(argv[1]), int(argv[2]))
    elif len(argv) == 3 and argv[0] == 'forms':
        forms(argv[1], argv[2])
    elif len(argv) == 2 and argv[0] == 'decoder-verdict':
        print(''.join(line + '\n' for line in decoder_verdict(argv[1])), end='')
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main(sys.argv[1:])
