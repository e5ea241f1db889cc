##
## Tarvolin programmer: sigrok protocol decoder. MIT licence (see the
## package's copyright file).
##

'''
The pulse train a Tarvolin programmer sends on lines D0 to D2 of a PC parallel port's data register to set a Tarvolin device: its clock and calendar, options and key.

Each pulse is named with its shape (separator, advance, count, final), each field with its value, and each whole run with all its settings, worded as "tarvolin-send decode" words them.

Warnings say where a frame breaks, and which pulse lasts longer or shorter than the others of its shape in the run by more than the tolerance, as the sender's own timing check judges a run; a phase under 1 ms counts only when stretched by more than 100 us.
'''

from .pd import Decoder
