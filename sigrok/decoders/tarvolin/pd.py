##
## Tarvolin programmer: sigrok protocol decoder. MIT licence (see the
## package's copyright file).
##

import math
import statistics
from collections import deque
from fractions import Fraction

import sigrokdecode as srd

from .tables import (ADVANCE, CLOSING_LEVEL, COUNT, COUNT_LEVEL, DEFAULT_MIN_LEVEL_NS, DEFAULT_TOLERANCE_PERCENT,
                     FINAL, FINAL_LEVEL, FRAME_GROUPS, LEAD_IN_ADVANCES, MAX_MIN_LEVEL_NS, MAX_TOLERANCE_PERCENT,
                     MIN_TOLERANCE_PERCENT, NEW_RUN_REST_FACTOR, PULSE_FORMS, RATE_SPREAD, RELAY_BISTABLE, RESET_MANUAL,
                     REST_LEVEL, SEPARATOR_FIELD, SEPARATOR_GROUP_END, SEPARATOR_LEAD_IN, SEPARATOR_LEVEL,
                     SHORT_PHASE_NS, SHORT_PHASE_SLACK_NS)

# The decoder sees lines D0 to D2 only, the ones a run drives.
LINES = 0x07
REST, SEPARATOR, PULSE, FINAL_PULSE, CLOSING = (level & LINES for level in (
    REST_LEVEL, SEPARATOR_LEVEL, COUNT_LEVEL, FINAL_LEVEL, CLOSING_LEVEL))
# A separator read as its complement: where a whole frame follows, read so,
# the capture's lines are inverted.
INVERTED_SEPARATOR = ~SEPARATOR & LINES
# The strobes, the shortest phases, last as long as the host's wake-ups let
# them: they tell nothing of the run's time per iteration.
STROBE = min(min(on, off) for _, _, on, off in PULSE_FORMS)

EDGES = [{0: 'e'}, {1: 'e'}, {2: 'e'}]

# Levels of the longest frame, each field at its most, and its closing
# level. A broken run keeps twice that many of the levels it read, to look
# again among them for a run it hid.
LONGEST_FRAME_LEVELS = 2 * (1 + LEAD_IN_ADVANCES + sum(
    1 + high - offset for _, fields, _, _ in FRAME_GROUPS for _, offset, _, high, _ in fields) + sum(
    1 + max(advances, 1) for _, _, _, advances in FRAME_GROUPS)) + 1


def level_of(pins):
    return pins[0] | pins[1] << 1 | pins[2] << 2


def length_text(ns):
    '''A length as the sender words it; one under 1 us in ns.'''
    if round(ns) < 1000:
        return '{:.0f} ns'.format(ns)
    return '{:.1f} us'.format(ns / 1e3) if ns < SHORT_PHASE_NS else '{:.3f} ms'.format(ns / 1e6)


def value_text(value, low, high, codes):
    '''"13", or an option's name with its code beside it: "mono (1)".'''
    if codes and low <= value <= high:
        return '{} ({})'.format(codes[value - low], value)
    return str(value)


def line_of(level):
    '''A level as the breaks name it.'''
    names = {SEPARATOR: 'a separator (line 2)', PULSE: 'a pulse on line 1',
             FINAL_PULSE: 'a final pulse (line 0)', CLOSING: 'the closing level'}
    return names.get(level, 'level 0b{:03b} on lines D2 to D0'.format(level))


def stray_text(level):
    '''A level before a lead-in that no quiet spell holds, as decode says it.'''
    if level in (PULSE, FINAL_PULSE):
        return 'found {} before the lead-in'.format(line_of(level))
    return '{} before the lead-in is never sent by the program'.format(line_of(level))


def inverted_text(level):
    return ('the capture looks inverted: read with every line D0 to D2 the other way, a whole frame begins at {} '
            '(an active-low probe, or lines swapped high for low); nothing more is decoded'.format(line_of(level)))


class FrameBreak(Exception):
    def __init__(self, text, span=None):
        super().__init__(text)
        self.span = span  # where to mark it, when not the level at hand


class RunCut(Exception):
    '''A separator after a longer rest than the run's lead-in rest: a new
    run begins there.'''


class Inverted(Exception):
    pass


class Pulse:
    def __init__(self, shape, part, on, rest):
        self.shape, self.part, self.on, self.rest = shape, part, on, rest
        self.end = None  # where the next level begins

    def phase(self, which):
        '''The on or off phase's length in samples; None while unknown.'''
        if which == 'on':
            return self.rest - self.on
        return None if self.end is None else self.end - self.rest

    def iterations(self, which):
        '''The phase's length in the frame's table, before the delay factor.'''
        return PULSE_FORMS[self.shape][2 if which == 'on' else 3]


class Ann:
    PULSE, FIELD, SETTINGS, WARNING = range(4)


class Decoder(srd.Decoder):
    api_version = 3
    id = 'tarvolin'
    name = 'Tarvolin'
    longname = 'Tarvolin programmer'
    desc = 'Pulse train that sets a Tarvolin device from a parallel port.'
    license = 'mit'
    inputs = ['logic']
    outputs = []
    tags = ['Embedded/industrial']
    channels = (
        {'id': 'd0', 'name': 'D0', 'desc': 'Data line 0: the final pulse'},
        {'id': 'd1', 'name': 'D1', 'desc': 'Data line 1: advance and count pulses'},
        {'id': 'd2', 'name': 'D2', 'desc': 'Data line 2: separators'},
    )
    options = (
        {'id': 'tolerance', 'desc': 'Pulse length tolerance (%, {:g} to {:g})'.format(
            MIN_TOLERANCE_PERCENT, MAX_TOLERANCE_PERCENT), 'default': DEFAULT_TOLERANCE_PERCENT},
        {'id': 'min_level_ns', 'desc': 'Fold away levels no longer than this: skew, spikes, bounce (ns, 0 to {})'.format(
            MAX_MIN_LEVEL_NS), 'default': DEFAULT_MIN_LEVEL_NS},
    )
    annotations = (
        ('pulse', 'Pulse'),
        ('field', 'Field'),
        ('settings', 'Settings'),
        ('warning', 'Warning'),
    )
    annotation_rows = (
        ('pulses', 'Pulses', (Ann.PULSE,)),
        ('fields', 'Fields', (Ann.FIELD,)),
        ('settings', 'Settings', (Ann.SETTINGS,)),
        ('warnings', 'Warnings', (Ann.WARNING,)),
    )

    def __init__(self):
        self.reset()

    def reset(self):
        self.samplerate = None
        self.started = False
        self.pending = None  # a change seen, not yet kept or folded: (level, sample)
        self.stream_level = None  # the last level read from the capture
        self.ahead = deque()  # levels a look ahead read, not yet taken: (level, start)
        self.trying = False  # while looking ahead, nothing is said
        self.cursor = 0  # the look ahead's place in self.ahead
        self.level = self.prev_level = None
        self.before = self.since = 0  # where the last level and the one before it began
        self.fold_end = None  # where the last folded levels ended
        self.folded, self.skewed = [], []  # levels folded, not yet said
        self.rising = []  # the lead-in's own skew, not yet said
        self.runs_seen = 0  # lead-ins read
        self.ending = None  # what the capture's end cuts short, while a run is read
        self.where = ''  # the place in the frame last read
        self.floor_samples = 0  # the filter's width, before a run's timing widens it
        self.skew_samples = 0  # the closing write's skew: how long a level it passes through may last
        self.warned = False
        self.complemented = False  # a look ahead reads every line the other way
        self.new_run()

    # What reading a run changes, and a look ahead puts back.
    PARSE_STATE = ('level', 'prev_level', 'before', 'since', 'consumed', 'final_seen', 'pulses', 'lead_in_rest',
                   'references', 'per_iteration', 'fold_samples', 'run_fold_ns', 'run_levels', 'complemented',
                   'lead_warned')

    def new_run(self):
        self.consumed = False
        self.final_seen = False
        self.lead_warned = False  # a warning said before the lead-in that is the run's
        self.pulses = []
        self.lead_in_rest = None  # in samples, once the lead-in's rest has ended
        self.references = {}  # a phase's reference length by its iterations
        self.per_iteration = None  # ns, the run's median
        self.fold_samples = self.floor_samples
        self.run_fold_ns = None  # the width the run's timing folds at, once widened
        self.run_levels = deque(maxlen=2 * LONGEST_FRAME_LEVELS)  # taken from the lead-in on: (level, start)

    def metadata(self, key, value):
        if key == srd.SRD_CONF_SAMPLERATE:
            self.samplerate = value

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)
        # A value out of range is said on the warnings row, not raised: a
        # traceback in sigrok-cli or PulseView tells the user nothing.
        self.notes = []
        self.tolerance = self.option('tolerance', MIN_TOLERANCE_PERCENT, MAX_TOLERANCE_PERCENT,
                                     DEFAULT_TOLERANCE_PERCENT, '%')
        self.min_level_ns = self.option('min_level_ns', 0, MAX_MIN_LEVEL_NS, DEFAULT_MIN_LEVEL_NS, 'ns')

    def option(self, key, low, high, default, unit):
        value = self.options[key]
        try:
            number = float(value)
        except (TypeError, ValueError):
            number = math.nan
        if isinstance(value, bool) or not low <= number <= high:
            shown = '{:g}'.format(number) if isinstance(value, (int, float)) else repr(value)
            self.notes.append('{}: {} is not from {:g} to {:g} {}; the default {:g} {} is used'.format(
                key, shown, low, high, unit, default, unit))
            return default
        return value

    def annotate(self, ss, es, ann, texts):
        if not self.trying:
            self.put(ss, es, self.out_ann, [ann, texts])

    def warn(self, ss, es, texts):
        if not self.trying:
            self.warned = True
            self.annotate(ss, es, Ann.WARNING, texts)

    def ns(self, samples):
        return 1e9 * samples / self.samplerate

    def length(self, samples):
        return length_text(self.ns(samples)) if self.samplerate else '{} samples'.format(samples)

    def moment(self, sample):
        return '{:.6f} s'.format(sample / self.samplerate) if self.samplerate else 'sample {}'.format(sample)

    # Level by level, as the C++ level filter passes them: a level lasting no
    # longer than the minimum width is folded away, the one before it
    # lasting until the next begins. A level is kept once it has lasted
    # longer, so one may wait for the next edge or for that many samples.

    def raw_change(self):
        if self.pending is not None:
            change, self.pending = self.pending, None
            return change
        pins = self.wait(EDGES) if self.started else self.wait()
        self.started = True
        return level_of(pins), self.samplenum

    def next_level(self):
        '''Takes the next level: one a look ahead read first, or from the
        capture.'''
        if self.trying:
            if self.cursor == len(self.ahead):
                self.ahead.append(self.read_level())
            level, start = self.ahead[self.cursor]
            self.cursor += 1
        else:
            level, start = self.ahead.popleft() if self.ahead else self.read_level()
            self.run_levels.append((level, start))
        if self.complemented:
            level ^= LINES
        self.prev_level, self.before, self.since, self.level = self.level, self.since, start, level
        self.final_seen = self.final_seen or level == FINAL_PULSE

    def read_level(self):
        folded, skewed = self.folded, self.skewed
        while True:
            level, start = self.raw_change()
            if self.fold_samples:
                pins = self.wait(EDGES + [{'skip': self.fold_samples + 1}])
                if any(self.matched[:len(EDGES)]):
                    self.pending = (level_of(pins), self.samplenum)
                    # Within the filter's own width a level is folded; past
                    # it, the closing write's skew is told apart first.
                    length = self.samplenum - start
                    if length <= self.floor_samples or (
                            length <= self.fold_samples and not self.falls_on_from_rest(level, start)):
                        folded.append((level, start, self.samplenum, length > self.floor_samples))
                        continue
            if self.falls_on_from_rest(level, start):
                skewed.append((level, start, self.pending[1]))
                continue
            if self.rises_on_to_lead_in(level, start):
                self.rising.append((level, start, self.pending[1]))
                continue
            if folded:
                self.report_folds(folded)
                folded.clear()
            if skewed:
                self.report_skew(skewed)
                skewed.clear()
            if self.rising:
                self.report_rising(self.rising)
                self.rising.clear()
                self.lead_warned = True
            if level == self.stream_level:
                continue  # a spike folded away leaves the level around it whole
            self.stream_level = level
            return level, start

    def level_after(self, start):
        '''The level that follows the one begun at start and when it came,
        looked for within the widest filter and kept for the next look;
        (None, None) where none came that soon.'''
        if self.pending is None:
            remaining = start + self.skew_samples + 1 - self.samplenum
            if remaining > 0:
                pins = self.wait(EDGES + [{'skip': remaining}])
                if any(self.matched[:len(EDGES)]):
                    self.pending = (level_of(pins), self.samplenum)
        return self.pending if self.pending is not None else (None, None)

    def falls_on_from_rest(self, level, start):
        '''A level the lines pass through as they fall from rest on to one
        with fewer still high, within the widest filter: the closing
        write's skew, as a run goes from rest to closing at once.'''
        if not self.skew_samples or self.stream_level != REST or level in (REST, CLOSING):
            return False
        following, at = self.level_after(start)
        if following is None:
            return False
        return at - start <= self.skew_samples and following & ~level == 0 and following != level

    def rises_on_to_lead_in(self, level, start):
        '''A level the lines pass through as they rise from all low (the
        closing or select level) to the lead-in separator, within the widest
        filter: a run's first write is the separator, whatever came before.'''
        if (not self.skew_samples or self.stream_level != CLOSING or level in (CLOSING, SEPARATOR)
                or level & ~SEPARATOR):
            return False
        following, at = self.level_after(start)
        if following is None:
            return False
        return at - start <= self.skew_samples and following == SEPARATOR

    def report_rising(self, rising):
        shown = ', '.join('0b{:03b} for {}'.format(level, self.length(end - start)) for level, start, end in rising)
        count = '1 level' if len(rising) == 1 else '{} levels'.format(len(rising))
        self.warned = True
        self.put(rising[0][1], rising[-1][2], self.out_ann, [Ann.WARNING, [
            '{} the lines passed through rising to the lead-in separator folded into the level before it (line '
            'skew): {}'.format(count, shown), 'skew {}'.format(len(rising)), 'S']])

    def report_skew(self, skewed):
        shown = ', '.join('0b{:03b} for {}'.format(level, self.length(end - start)) for level, start, end in skewed)
        count = '1 level' if len(skewed) == 1 else '{} levels'.format(len(skewed))
        self.warned = True
        self.put(skewed[0][1], skewed[-1][2], self.out_ann, [Ann.WARNING, [
            '{} the lines passed through falling from rest to the closing level folded into the rest (line skew): '
            '{}'.format(count, shown), 'skew {}'.format(len(skewed)), 'S']])

    def report_folds(self, folded):
        '''Those the filter's width folded, then those only the run's timing
        did, as decode says them.'''
        for by_run in (False, True):
            group = [(level, start, end) for level, start, end, run in folded if run == by_run]
            if group:
                limit = length_text(self.min_level_ns)
                if by_run:
                    limit = '{}, half the shortest pulse at this run\'s timing,'.format(length_text(self.run_fold_ns))
                self.report_fold_group(group, limit)
        self.fold_end = max(end for _, _, end, _ in folded)

    def report_fold_group(self, folded, limit):
        shown = ', '.join('0b{:03b} for {}'.format(level, self.length(end - start))
                          for level, start, end in folded[:4])
        if len(folded) > 4:
            shown += ' and {} more'.format(len(folded) - 4)
        if len(folded) == 1:
            text = 'a level of at most {} folded into the levels around it'.format(limit)
        else:
            text = '{} levels of at most {} folded into the levels around them'.format(len(folded), limit)
        # Said as the capture is read, a look ahead's or not.
        self.warned = True
        self.put(folded[0][1], folded[-1][2], self.out_ann, [Ann.WARNING, [
            '{} (line skew, a spike or bounce): {}'.format(text, shown), 'folded {}'.format(len(folded)), 'F']])

    def new_run_begins(self):
        '''A separator after a rest longer than NEW_RUN_REST_FACTOR times the
        run's own lead-in rest, the longest inside a frame (a disturbed run's
        rests may stretch by the largest tolerance), where the run's final
        pulse has come or a whole run follows: the run was cut, and the next
        begins. Where neither, the host stalled the run, which goes on.'''
        return (self.level == SEPARATOR and self.prev_level in (REST, CLOSING) and self.lead_in_rest is not None
                and self.since - self.before > NEW_RUN_REST_FACTOR * self.lead_in_rest
                and (self.final_seen or self.whole_run_follows()))

    def whole_run_follows(self, vetted=False):
        '''Whether a whole frame, up to its final pulse, reads from the
        separator at hand: read ahead, said nowhere, then put back. Vetted,
        its lead-in's rest must fit the frame's timing too.'''
        saved = {key: getattr(self, key) for key in self.PARSE_STATE}
        self.trying, self.cursor = True, 0
        self.new_run()
        try:
            self.refuse_never_sent(self.read_frame())
            return not vetted or self.lead_in_rest_fits()
        except FrameBreak:
            return False
        finally:
            self.trying = False
            for key, value in saved.items():
                setattr(self, key, value)

    def lead_in_rest_fits(self):
        '''Whether the lead-in's rest is as long as the frame's long phases'
        median time per iteration makes it: a field's separator, read as a
        lead-in by a frame shifted on to a spike, rests 19 or 16 million
        iterations, not 27. Without a sample rate nothing tells.'''
        rates = [pulse.phase(which) / pulse.iterations(which) for pulse in self.pulses for which in ('on', 'off')
                 if pulse.phase(which) is not None and pulse.iterations(which) > STROBE]
        if not self.samplerate or not rates:
            return False
        lead_in = self.pulses[0]
        return lead_in.phase('off') >= lead_in.iterations('off') * statistics.median(rates) * (
            1 - DEFAULT_TOLERANCE_PERCENT / 100)

    def cut_text(self):
        return 'a new run begins at {}, after {} at rest, over {} times the {} after this one\'s lead-in'.format(
            self.moment(self.since), self.length(self.since - self.before), NEW_RUN_REST_FACTOR,
            self.length(self.lead_in_rest))

    def widen_fold(self, lead_in):
        '''No phase of a run is shorter than its strobes, and none is ever
        shortened: the lead-in's strobe and rest each bound the run's time
        per iteration from above, and a level no longer than half a strobe
        at that bound is folded from the level after the lead-in's advance
        pulse on, as decode folds it.'''
        if not self.samplerate:
            return
        _, _, on, off = PULSE_FORMS[SEPARATOR_LEAD_IN]
        per_iteration = min(self.ns(lead_in.phase('on')) / on, self.ns(lead_in.phase('off')) / off)
        width_ns = math.floor(STROBE * per_iteration / 2)
        samples = int(Fraction(width_ns) * self.samplerate // 10**9)
        if samples > self.floor_samples:
            self.fold_samples, self.run_fold_ns = samples, width_ns

    # Pulse by pulse: a pulse is one active level and the rest level after it.

    def peek(self, where):
        '''The next pulse's level, without taking it.'''
        if not self.trying:
            self.where = where
        if self.consumed:
            self.next_level()
            self.consumed = False
            self.end_pulse()
            if not self.trying and self.new_run_begins():
                raise RunCut('the run is cut {}: {}'.format(where, self.cut_text()))
        if self.level not in (SEPARATOR, PULSE, FINAL_PULSE, CLOSING):
            raise FrameBreak('{} {} is never sent by the program'.format(line_of(self.level), where))
        return self.level

    def take(self, shape, what, where, part):
        found = self.peek(where)
        if found != PULSE_FORMS[shape][1] & LINES:
            raise FrameBreak('expected {} {}, found {}'.format(what, where, line_of(found)))
        on = self.since
        self.next_level()
        if self.level != REST:
            raise FrameBreak('a pulse {} does not return to rest: {} follows it'.format(
                where, line_of(self.level)))
        self.pulses.append(Pulse(shape, part, on, self.since))
        self.consumed = True

    def count_while(self, shape, what, where, part):
        '''Takes pulses of this shape for as long as they come; the one after
        them must be a separator.'''
        count = 0
        while self.peek(where) == PULSE_FORMS[shape][1] & LINES:
            self.take(shape, what, where, part)
            count += 1
        if self.peek(where) != SEPARATOR:
            raise FrameBreak('found {} {}, where only {}s on line 1 or the next separator belong'.format(
                line_of(self.level), where, what.split(' ', 1)[1]))
        return count

    def end_pulse(self):
        '''The last pulse taken ends where the level after its rest begins.'''
        pulse = self.pulses[-1]
        pulse.end = self.since
        if len(self.pulses) == 1:
            self.lead_in_rest = pulse.phase('off')
            self.widen_fold(pulse)
        name = PULSE_FORMS[pulse.shape][0]
        full = name if pulse.part == name else '{} ({})'.format(name, pulse.part)
        self.annotate(pulse.on, pulse.end, Ann.PULSE, [full, name, name[0].upper()])

    # The frame, as the sender builds it from its table.

    def read_frame(self):
        '''The frame's pulses from its lead-in to its final pulse's rest, and
        the fields they carry.'''
        self.take(SEPARATOR_LEAD_IN, 'the lead-in separator', 'at the start', 'lead-in')
        for _ in range(LEAD_IN_ADVANCES):
            self.take(ADVANCE, 'the advance pulse', 'after the lead-in', 'lead-in')
        fields = []
        for group, group_fields, end, advances in FRAME_GROUPS:
            for field, offset, low, high, codes in group_fields:
                self.peek('before the {} field'.format(field))
                opened = self.since
                self.take(SEPARATOR_FIELD, 'the separator', 'before the {} field'.format(field), field)
                value = offset + self.count_while(COUNT, 'a count pulse', 'in the {} field'.format(field), field)
                shown = value_text(value, low, high, codes)
                self.annotate(opened, self.since, Ann.FIELD, ['{}: {}'.format(field, shown), shown])
                fields.append((field, value, low, high, (opened, self.since), shown))
            after = 'after the {} group'.format(group)
            self.take(SEPARATOR_GROUP_END, 'the group-end separator', 'ending the {} group'.format(group), end)
            if advances == 0:
                self.take(FINAL, 'the final pulse', after, end)
                continue
            found = self.count_while(ADVANCE, 'an advance pulse', after, end)
            if found != advances:
                raise FrameBreak('expected {} advance pulses {}, found {}'.format(advances, after, found))
        return fields

    def read_run(self):
        start = self.since
        self.run_levels.clear()
        self.run_levels.append((self.level, start))
        self.runs_seen += 1
        self.ending = 'mid-frame'
        # Skew on the lead-in's own write, or folded as a look ahead read
        # this run, is this run's.
        self.warned = self.lead_warned or self.fold_end is not None and self.fold_end >= start
        self.final_seen = False
        fields = self.read_frame()
        # The frame is whole once the final pulse is back at rest; the
        # closing write may be past the capture's end.
        self.refuse_never_sent(fields)
        doubtful = self.check_lengths([field for field, *_ in fields])
        mark = ' (with warnings)' if self.warned else ''
        settings = ', '.join('{}: {}{}'.format(field, shown, ' (doubtful)' if field in doubtful else '')
                             for field, _, _, _, _, shown in fields)
        self.annotate(start, self.pulses[-1].rest, Ann.SETTINGS, [settings + mark, 'settings' + mark])
        self.ending = 'closing'
        try:
            found = self.peek('after the final pulse')
        except RunCut:
            # The settings stand: only the closing write is missing.
            self.warn(self.before, self.since, ['the run was cut after the final pulse, before the closing level: '
                                                + self.cut_text(), 'cut'])
            self.ending = None
            return
        if found != CLOSING:
            raise FrameBreak('expected the closing level after the final pulse, found {}'.format(line_of(found)))
        self.judge_phase(self.pulses[-1], 'off')
        self.ending = None

    def refuse_never_sent(self, fields):
        '''Whole pulses can still carry a value the program never sends: the
        frame breaks at the first such field, as decode words it.'''
        for field, value, low, high, span, _ in fields:
            if not low <= value <= high:
                raise FrameBreak('the {} field carries {}, which the program never sends ({} to {})'.format(
                    field, value, low, high), span)
        values = {field: (value, span) for field, value, _, _, span, _ in fields}
        if values['reset'][0] == RESET_MANUAL and values['relay'][0] == RELAY_BISTABLE:
            raise FrameBreak('the reset field carries manual ({}) with a bistable relay ({}), which the program '
                             'never sends: a manual reset needs the monostable relay'.format(
                                 RESET_MANUAL, RELAY_BISTABLE), values['reset'][1])

    # Timing: each phase is held to the others of its length in the frame's
    # table (all strobes alike, every count phase alike), as the sender's
    # own check holds a phase to its target. A length the run has fewer than
    # three of, as the lead-in's rest, is held to its iterations times the
    # run's median time per iteration. A phase shorter than that by more
    # than is allowed was never written so: the field its pulse belongs to is
    # doubtful, and every field where the pulse belongs to none.

    def check_lengths(self, field_names):
        if not self.samplerate:
            self.warn(self.pulses[0].on, self.pulses[-1].rest,
                      ['no sample rate: pulse lengths not checked', 'unchecked'])
            return set()
        known = [(pulse, which) for pulse in self.pulses for which in ('on', 'off')
                 if pulse.phase(which) is not None]
        by_length = {}
        for pulse, which in known:
            by_length.setdefault(pulse.iterations(which), []).append(self.ns(pulse.phase(which)))
        rates = [self.ns(pulse.phase(which)) / pulse.iterations(which) for pulse, which in known
                 if pulse.iterations(which) > STROBE]
        # A capture whose idle stretches were squeezed has no lengths to judge.
        kinds = [statistics.median(lengths) / iterations for iterations, lengths in by_length.items()
                 if iterations > STROBE and len(lengths) >= 3]
        if kinds and (min(kinds) <= 0 or max(kinds) > min(kinds) * RATE_SPREAD):
            self.warn(self.pulses[0].on, self.pulses[-1].rest, [
                'its lengths fit no run\'s timing (idle stretches squeezed, as sigrok-cli\'s compress option does?), '
                'so no pulse length was judged', 'unjudged'])
            return set()
        self.per_iteration = statistics.median(rates) if rates else None
        self.references = {iterations: statistics.median(lengths) for iterations, lengths in by_length.items()
                           if len(lengths) >= 3 or self.per_iteration is None}
        doubtful = set()
        for pulse, which in known:
            off = self.judge_phase(pulse, which)
            if off == 'short':
                doubtful.update([pulse.part] if pulse.part in field_names else field_names)
            elif off == 'long' and pulse.part in field_names:
                # A count pulse the lines never carried, or two run into
                # one, stretches a phase of its field: that field is in doubt.
                doubtful.add(pulse.part)
        return doubtful

    def judge_phase(self, pulse, which):
        '''Warns of a phase off its length: 'short' for one too short, 'long'
        for a phase longer than a strobe stretched past the tolerance.'''
        if not self.samplerate or pulse.phase(which) is None:
            return None
        iterations = pulse.iterations(which)
        if iterations in self.references:
            reference = self.references[iterations]
            against = 'the median {}'.format(length_text(reference))
        elif self.per_iteration is not None:
            reference = iterations * self.per_iteration
            against = '{} from the run\'s median time per iteration'.format(length_text(reference))
        else:
            return None
        length = self.ns(pulse.phase(which))
        # A strobe's length is the host's wake-up: only a longer phase tells.
        shortened = iterations > STROBE and length < reference * (1 - self.tolerance / 100)
        if reference < SHORT_PHASE_NS and not shortened:
            if length - reference <= SHORT_PHASE_SLACK_NS:
                return None
            allowed = 'past the {} a short phase may be stretched'.format(length_text(SHORT_PHASE_SLACK_NS))
        else:
            if abs(length - reference) <= self.tolerance / 100 * reference:
                return None
            allowed = 'past the {:g} % allowed'.format(self.tolerance)
        deviation = '{:+.1f} %'.format(100 * (length - reference) / reference if reference else float('inf'))
        self.warn(pulse.on, pulse.end if pulse.end is not None else pulse.rest, [
            '{} {} lasted {} against {} ({}, {})'.format(
                'the level of' if which == 'on' else 'the rest after', self.pulse_name(pulse),
                length_text(length), against, deviation, allowed),
            '{} {}'.format(which, deviation)])
        if shortened:
            return 'short'
        return 'long' if iterations > STROBE and length > reference else None

    def pulse_name(self, pulse):
        '''"hour's count pulse 2", as the sender's timing check names it.'''
        alike = [p for p in self.pulses if (p.shape, p.part) == (pulse.shape, pulse.part)]
        name = '{}\'s {} pulse'.format(pulse.part, PULSE_FORMS[pulse.shape][0])
        if len(alike) > 1:
            name += ' {}'.format(alike.index(pulse) + 1)
        return name

    def decode(self):
        for note in self.notes:
            self.warn(0, 0, [note, 'option'])
        if self.samplerate:
            self.floor_samples = self.fold_samples = int(Fraction(self.min_level_ns) * self.samplerate // 10**9)
            self.skew_samples = int(Fraction(MAX_MIN_LEVEL_NS) * self.samplerate // 10**9)
        else:
            self.warn(0, 0, ['no sample rate: no level folded away as line skew, a spike or bounce', 'unfolded'])
        try:
            self.decode_runs()
        except Exception:
            # The capture's end: wait() raises there, and what it cut short
            # is said first.
            self.say_end()
            raise

    def say_end(self):
        self.trying = False
        if self.folded:
            self.report_folds(self.folded)
        if self.skewed:
            self.report_skew(self.skewed)
        if self.rising:
            self.report_rising(self.rising)
        if self.ending == 'mid-frame':
            self.warn(self.since, self.samplenum, [
                'the frame breaks: the capture ends mid-frame, {}'.format(self.where), 'breaks'])
        elif self.ending == 'closing':
            self.warn(self.since, self.samplenum, [
                'the capture ends after the final pulse, before the closing level', 'no close'])
        elif self.runs_seen == 0:
            self.warn(0, self.samplenum, ['the capture holds no run: no lead-in separator is in it', 'no run'])

    def decode_runs(self):
        try:
            self.next_level()
            while True:
                self.new_run()
                try:
                    if self.to_lead_in():
                        self.read_run()
                except RunCut as cut:
                    # The separator at hand opens the next run.
                    self.ending = None
                    self.warn(self.before, self.since, ['the frame breaks: {}'.format(cut), 'breaks'])
                except FrameBreak as fault:
                    self.ending = None
                    self.broken(fault)
        except Inverted as inverted:
            self.ending = None
            self.runs_seen += 1  # said for the whole capture
            level, start = inverted.args
            self.warn(start, self.samplenum, [inverted_text(level), 'inverted', 'I'])
            while True:
                self.wait(EDGES)

    def to_lead_in(self):
        '''Rest and the closing level come before a run, and between runs.
        Another level there is a glitch the run's own timing folds, as
        decode folds it, or what is left of a run the capture holds only in
        part: a break, and the run is read from the first separator a whole
        frame follows. Where the lines read the other way hold a whole
        frame, the capture is inverted. True at a lead-in to read.'''
        strays = []
        while self.level != SEPARATOR:
            if self.level not in (REST, CLOSING):
                if self.level == INVERTED_SEPARATOR and self.complement_run_follows():
                    raise Inverted(self.level, self.since)
                strays.append((self.level, self.since, self.level_end()))
            self.next_level()
        if not strays:
            return True
        width = self.lead_in_fold_ns()
        folded, kept = [], []
        for stray in strays:
            (folded if width and self.ns(stray[2] - stray[1]) <= width else kept).append(stray)
        if folded:
            self.report_fold_group(folded, '{}, half the shortest pulse at this run\'s timing,'.format(
                length_text(width)))
            self.lead_warned = True
        if not kept:
            return True
        level, start, end = kept[0]
        self.warn(start, end, ['the frame breaks: {}'.format(stray_text(level)), 'breaks'])
        while self.level != CLOSING and not self.lead_in_follows():
            self.next_level()
        return self.level == SEPARATOR

    def complement_run_follows(self):
        '''Whether a whole frame reads from the level at hand with every line
        the other way: read ahead, said nowhere, then put back.'''
        saved = {key: getattr(self, key) for key in self.PARSE_STATE}
        self.trying, self.cursor = True, 0
        self.new_run()
        self.complemented = True
        self.level ^= LINES
        try:
            self.refuse_never_sent(self.read_frame())
            return True
        except FrameBreak:
            return False
        finally:
            self.trying = False
            for key, value in saved.items():
                setattr(self, key, value)

    def lead_in_fold_ns(self):
        '''The width the run's timing folds at, from the lead-in separator at
        hand's strobe and rest, read ahead and put back; None where the
        capture holds no whole lead-in rest, or no sample rate.'''
        if not self.samplerate:
            return None
        saved = {key: getattr(self, key) for key in self.PARSE_STATE}
        self.trying, self.cursor = True, 0
        try:
            on = self.since
            self.next_level()
            if self.level != REST:
                return None
            rest = self.since
            self.next_level()
            end = self.since
        finally:
            self.trying = False
            for key, value in saved.items():
                setattr(self, key, value)
        _, _, on_iterations, off_iterations = PULSE_FORMS[SEPARATOR_LEAD_IN]
        per_iteration = min(self.ns(rest - on) / on_iterations, self.ns(end - rest) / off_iterations)
        return math.floor(STROBE * per_iteration / 2)

    def broken(self, fault):
        '''Marks the break over the field it names, or the level that breaks
        the frame, or the rest before it where that is the closing level,
        which may last to the capture's end. The next run is looked for after
        this one's closing level, or where a separator follows a rest longer
        than its lead-in rest, or from its lead-in, at the first separator a
        whole run follows (a killed program left a level held, or the lines
        at rest, and the next run began): vetted by its rest before the
        level that broke the frame.'''
        if fault.span:
            ss, es = fault.span
        elif self.level == CLOSING:
            ss, es = self.before, self.since
        else:
            ss, es = self.since, self.level_end()
        self.warn(ss, es, ['the frame breaks: {}'.format(fault), 'breaks'])
        broke = self.since
        if self.consumed:
            self.next_level()
            self.consumed = False
            self.end_pulse()
        self.look_again()
        while self.level != CLOSING and not self.new_run_begins() and not self.lead_in_follows(self.since < broke):
            self.next_level()

    def look_again(self):
        '''Back to the level after the broken run's lead-in, the levels read
        since put back to be read again: a run killed at rest, the next one
        following soon, has that run's lead-in read as its next separator,
        and the frame breaks only further on. Before where it broke, a
        separator begins a run only where its rest fits a lead-in's.'''
        kept = list(self.run_levels)
        if len(kept) < 2:
            return
        self.ahead = deque(kept[2:]) + self.ahead
        (self.prev_level, self.before), (self.level, self.since) = kept[0], kept[1]
        self.run_levels = deque(kept[:2], maxlen=self.run_levels.maxlen)
        self.final_seen = False

    def lead_in_follows(self, vetted=False):
        return self.level == SEPARATOR and self.prev_level != SEPARATOR and self.whole_run_follows(vetted)

    def level_end(self):
        '''Where the level at hand ends: the next one read ahead, and put back.'''
        saved = {key: getattr(self, key) for key in self.PARSE_STATE}
        self.trying, self.cursor = True, 0
        try:
            self.next_level()
            return self.since
        finally:
            self.trying = False
            for key, value in saved.items():
                setattr(self, key, value)
