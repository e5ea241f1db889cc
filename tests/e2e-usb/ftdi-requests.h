/* FTDI's vendor requests on endpoint 0, as FunctionFS hands them over:
 * answered from the chip's state, every one logged. */
#ifndef FAKE_FTDI_REQUESTS_H
#define FAKE_FTDI_REQUESTS_H

#include <linux/usb/ch9.h>

#include "chip.h"

void ftdi_answer_request(int ep0, struct chip* chip, const struct usb_ctrlrequest* request);

#endif
