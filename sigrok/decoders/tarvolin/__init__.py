##
## Tarvolin programmer: sigrok protocol decoder. MIT licence (see the
## package's copyright file).
##

'''
The pulse train a Tarvolin programmer sends on lines D0 to D2 of a PC parallel port's data register to set a Tarvolin device: its clock and calendar, options and key.

Each pulse is named with its shape (separator, advance, count, final), each field with its value, and each whole run with all its settings, worded as "tarvolin-send decode" words them.

Lines D0 to D2 are read as one level, and a level lasting no longer than the minimum width (line skew, a spike, contact bounce) is folded away first, as decode folds it.

Warnings say what was folded, where a frame breaks (a value the program never sends included), where a run was cut short and the next began, whether the capture looks inverted, and which phase lasts longer or shorter than its reference by more than the tolerance, as the sender's own timing check judges a run: phases of one length in the frame's table are held to their median, the lead-in's rest to the run's time per iteration; a phase under 1 ms counts only when stretched by more than 100 us.
'''

from .pd import Decoder
