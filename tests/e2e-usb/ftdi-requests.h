/* FTDI's vendor requests on endpoint 0, as FunctionFS hands them over:
 * answered from the chip's state, every one logged. */
#ifndef FAKE_FTDI_REQUESTS_H
#define FAKE_FTDI_REQUESTS_H

#include <linux/usb/ch9.h>
#include <stddef.h>
#include <stdint.h>

#include "chip.h"

/* chips[0] is channel A (or the only channel), chips[1] channel B. */
void ftdi_answer_request(int ep0, struct chip* const* chips, size_t chip_count, const struct usb_ctrlrequest* request);
/* Which of chip_count channels a request is for, -1 for none: FTDI's
 * drivers put the channel (1 for A, 2 for B; 0 taken as A) in the low byte
 * of wIndex, except for the EEPROM, whose wIndex is a word address. */
int ftdi_channel_of(uint8_t request, uint16_t index, size_t chip_count);

#endif
