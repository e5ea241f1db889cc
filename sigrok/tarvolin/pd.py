##
## Tarvolin programmer: sigrok protocol decoder. MIT licence (see the
## package's copyright file).
##

import statistics

import sigrokdecode as srd

from .tables import (ADVANCE, CLOSING_LEVEL, COUNT, COUNT_LEVEL, DEFAULT_TOLERANCE_PERCENT, FINAL, FINAL_LEVEL,
                     FRAME_GROUPS, LEAD_IN_ADVANCES, MAX_TOLERANCE_PERCENT, MIN_TOLERANCE_PERCENT, PULSE_FORMS,
                     REST_LEVEL, SEPARATOR_FIELD, SEPARATOR_GROUP_END, SEPARATOR_LEAD_IN, SEPARATOR_LEVEL,
                     SHORT_PHASE_NS, SHORT_PHASE_SLACK_NS)

# The decoder sees lines D0 to D2 only, the ones a run drives.
LINES = 0x07
REST, SEPARATOR, PULSE, FINAL_PULSE, CLOSING = (level & LINES for level in (
    REST_LEVEL, SEPARATOR_LEVEL, COUNT_LEVEL, FINAL_LEVEL, CLOSING_LEVEL))


def length_text(ns):
    '''A phase's length as the sender words it.'''
    return '{:.1f} us'.format(ns / 1e3) if ns < SHORT_PHASE_NS else '{:.3f} ms'.format(ns / 1e6)


def line_of(level):
    '''A level as the breaks name it.'''
    names = {SEPARATOR: 'a separator (line 2)', PULSE: 'a pulse on line 1',
             FINAL_PULSE: 'a final pulse (line 0)', CLOSING: 'the closing level'}
    return names.get(level, 'level 0b{:03b} on lines D2 to D0'.format(level))


class FrameBreak(Exception):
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
        self.level = None
        self.before = self.since = 0  # where the last level and the one before it began
        self.consumed = False
        self.pulses = []

    def metadata(self, key, value):
        if key == srd.SRD_CONF_SAMPLERATE:
            self.samplerate = value

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)
        if not MIN_TOLERANCE_PERCENT <= self.options['tolerance'] <= MAX_TOLERANCE_PERCENT:
            raise ValueError('tolerance: {:g} is not a percentage from {:g} to {:g}'.format(
                self.options['tolerance'], MIN_TOLERANCE_PERCENT, MAX_TOLERANCE_PERCENT))

    def annotate(self, ss, es, ann, texts):
        self.put(ss, es, self.out_ann, [ann, texts])

    # Level by level: a pulse is one active level and the rest level after it.

    def next_level(self):
        pins = self.wait() if self.level is None else self.wait([{0: 'e'}, {1: 'e'}, {2: 'e'}])
        self.level = pins[0] | pins[1] << 1 | pins[2] << 2
        self.before, self.since = self.since, self.samplenum

    def peek(self, where):
        '''The next pulse's level, without taking it.'''
        if self.consumed:
            self.next_level()
            self.consumed = False
            self.end_pulse()
        if self.level not in (SEPARATOR, PULSE, FINAL_PULSE, CLOSING):
            raise FrameBreak('{} {} is never sent by the program'.format(line_of(self.level), where))
        return self.level

    def take(self, shape, what, where, part):
        level = PULSE_FORMS[shape][1]
        found = self.peek(where)
        if found != level & LINES:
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
                line_of(self.level), where, what))
        return count

    def end_pulse(self):
        '''The last pulse taken ends where the level after its rest begins.'''
        pulse = self.pulses[-1]
        pulse.end = self.since
        name = PULSE_FORMS[pulse.shape][0]
        full = name if pulse.part == name else '{} ({})'.format(name, pulse.part)
        self.annotate(pulse.on, pulse.end, Ann.PULSE, [full, name, name[0].upper()])

    # The frame, as the sender builds it from its table.

    def read_run(self):
        start = self.since
        self.take(SEPARATOR_LEAD_IN, 'the lead-in separator', 'at the start', 'lead-in')
        for _ in range(LEAD_IN_ADVANCES):
            self.take(ADVANCE, 'the advance pulse', 'after the lead-in', 'lead-in')
        settings = []
        for group, fields, end, advances in FRAME_GROUPS:
            for field, offset, _, _ in fields:
                self.peek('before the {} field'.format(field))
                opened = self.since
                self.take(SEPARATOR_FIELD, 'the separator', 'before the {} field'.format(field), field)
                value = offset + self.count_while(COUNT, 'a count pulse', 'in the {} field'.format(field), field)
                text = '{}: {}'.format(field, value)
                self.annotate(opened, self.since, Ann.FIELD, [text, str(value)])
                settings.append(text)
            after = 'after the {} group'.format(group)
            self.take(SEPARATOR_GROUP_END, 'the group-end separator', 'ending the {} group'.format(group), end)
            if advances == 0:
                self.take(FINAL, 'the final pulse', after, end)
                continue
            found = self.count_while(ADVANCE, 'an advance pulse', after, end)
            if found != advances:
                raise FrameBreak('expected {} advance pulses {}, found {}'.format(advances, after, found))
        # The frame is whole once the final pulse is back at rest; the
        # closing write may be past the capture's end.
        self.annotate(start, self.pulses[-1].rest, Ann.SETTINGS, [', '.join(settings), 'settings'])
        self.check_lengths()
        if self.peek('after the final pulse') != CLOSING:
            raise FrameBreak('expected the closing level after the final pulse, found {}'.format(
                line_of(self.level)))

    def check_lengths(self):
        '''Warns of every phase off the median of the same phase of its shape
        in this run as the sender's own timing check judges a phase off its
        target.'''
        if not self.samplerate:
            self.annotate(self.pulses[0].on, self.pulses[-1].rest, Ann.WARNING,
                          ['no sample rate: pulse lengths not checked', 'unchecked'])
            return
        lengths = {}
        for pulse in self.pulses:
            for which in ('on', 'off'):
                if pulse.phase(which) is not None:
                    lengths.setdefault((pulse.shape, which), []).append(self.ns(pulse.phase(which)))
        medians = {key: statistics.median(values) for key, values in lengths.items()}
        alike = {}
        for pulse in self.pulses:
            alike[(pulse.shape, pulse.part)] = alike.get((pulse.shape, pulse.part), 0) + 1
        ordinal = {}
        for pulse in self.pulses:
            key = (pulse.shape, pulse.part)
            ordinal[key] = ordinal.get(key, 0) + 1
            name = '{}\'s {} pulse'.format(pulse.part, PULSE_FORMS[pulse.shape][0])
            if alike[key] > 1:
                name += ' {}'.format(ordinal[key])
            for which in ('on', 'off'):
                if pulse.phase(which) is None:
                    continue
                length, median = self.ns(pulse.phase(which)), medians[(pulse.shape, which)]
                if median < SHORT_PHASE_NS:
                    if length - median <= SHORT_PHASE_SLACK_NS:
                        continue
                    allowed = 'past the {} a short phase may be stretched'.format(length_text(SHORT_PHASE_SLACK_NS))
                else:
                    if abs(length - median) <= self.options['tolerance'] / 100 * median:
                        continue
                    allowed = 'past the {:g} % allowed'.format(self.options['tolerance'])
                deviation = '{:+.1f} %'.format(100 * (length - median) / median if median else float('inf'))
                self.annotate(pulse.on, pulse.end if pulse.end is not None else pulse.rest, Ann.WARNING, [
                    '{} {} lasted {} against the median {} ({}, {})'.format(
                        'the level of' if which == 'on' else 'the rest after', name, length_text(length),
                        length_text(median), deviation, allowed),
                    '{} {}'.format(which, deviation)])

    def ns(self, samples):
        return 1e9 * samples / self.samplerate

    def decode(self):
        self.next_level()
        while True:
            self.pulses = []
            self.consumed = False
            try:
                # Rest and the closing level come before a run, and between runs.
                while self.level != SEPARATOR:
                    if self.level not in (REST, CLOSING):
                        raise FrameBreak('found {} before the lead-in'.format(line_of(self.level)))
                    self.next_level()
                self.read_run()
            except FrameBreak as fault:
                # The warning spans the level that breaks the frame, or the
                # rest before it where that is the closing level, which may
                # last to the capture's end. The next run is looked for after
                # this one's closing level.
                if self.level == CLOSING:
                    ss, es = self.before, self.since
                else:
                    ss = self.since
                    self.next_level()
                    es = self.since
                self.annotate(ss, es, Ann.WARNING, ['the frame breaks: {}'.format(fault), 'breaks'])
                while self.level != CLOSING:
                    self.next_level()
