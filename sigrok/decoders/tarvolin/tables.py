# The sender's tables for the decoder, made from programming/Frame.h,
# waveform/LevelFilter.h, waveform/TimingCheck.h and
# waveform/DecodedTiming.h by
# tarvolin-decoder-tables: change those, then refresh this file with
# build/sigrok/tarvolin-decoder-tables > sigrok/decoders/tarvolin/tables.py
# (the build fails while the two differ).

# Levels on the data register.
REST_LEVEL = 0xff
SEPARATOR_LEVEL = 0xfb
COUNT_LEVEL = 0xfd
FINAL_LEVEL = 0xfe
CLOSING_LEVEL = 0x00

# Pulse shapes, each an index into PULSE_FORMS: (name, level, on, off),
# on and off the phases' lengths in loop iterations before the delay
# factor scales them.
SEPARATOR_LEAD_IN = 0
SEPARATOR_FIELD = 1
SEPARATOR_GROUP_END = 2
ADVANCE = 3
COUNT = 4
FINAL = 5
PULSE_FORMS = (
    ('separator lead-in', 0xfb, 1000, 27000000),
    ('separator field', 0xfb, 1000, 19000000),
    ('separator group end', 0xfb, 1000, 16000000),
    ('advance', 0xfd, 1000, 16000000),
    ('count', 0xfd, 1500000, 1500000),
    ('final', 0xfe, 1000, 16000000),
)

LEAD_IN_ADVANCES = 1

# The groups in the order they are sent: (name, its fields as (name,
# offset, min, max, an option's code names from min), what its closing
# pulses belong to, its advance pulses, where none means the final pulse
# closes it). Only values from min to max are ever sent.
FRAME_GROUPS = (
    ('time', (('hour', 0, 0, 23, ()), ('minute', 0, 0, 59, ()), ), 'time end', 2),
    ('date', (('day', 0, 1, 31, ()), ('month', 0, 1, 12, ()), ('year', 2000, 2000, 2020, ()), ('weekday', 0, 1, 7, ()), ), 'date end', 3),
    ('option', (('key-mode', 0, 0, 5, ('none', 'Key1/Key2', 'Key1/(Key2+Day)', 'Key1/(Key2+Giorno)', 'Key1/(Key2+Mese)', 'Key1/(Key2+Ore)', )), ('relay', 0, 0, 2, ('none', 'mono', 'bi', )), ('reset', 0, 0, 2, ('none', 'manual', 'auto', )), ), 'options end', 5),
    ('key', (('key1', 0, 0, 9, ()), ('key2', 0, 0, 9, ()), ), 'final', 0),
)

# The one pair of option codes the program never sends together.
RESET_MANUAL = 1
RELAY_BISTABLE = 2

# The level filter: a level lasting at most the minimum width is line
# skew, a spike or bounce, no write of the program's.
DEFAULT_MIN_LEVEL_NS = 1000
MAX_MIN_LEVEL_NS = 10000

# A rest before a separator begins a new run when longer than this times
# the run's lead-in rest.
NEW_RUN_REST_FACTOR = 1.5

# The timing check: a phase may be off its length by the tolerance; one
# under SHORT_PHASE_NS may be stretched by SHORT_PHASE_SLACK_NS, and
# none shortened past the tolerance.
DEFAULT_TOLERANCE_PERCENT = 10.0
MIN_TOLERANCE_PERCENT = 1.0
MAX_TOLERANCE_PERCENT = 50.0
SHORT_PHASE_NS = 1000000
SHORT_PHASE_SLACK_NS = 100000
# A run's kinds of long phase, three or more of each, take times per
# iteration within this factor of each other at their medians; a
# capture whose do not has no lengths to judge.
RATE_SPREAD = 2.0
