/* What the FunctionFS function tells the gadget framework about itself: a
 * vendor-specific interface for each channel with FTDI's bulk endpoints,
 * channel A's IN 0x81 and OUT 0x02 and an FT2232H's channel B's IN 0x83
 * and OUT 0x04, the numbers FTDI's drivers use, and the right to see the
 * vendor requests FTDI's drivers send to the device as a whole. The
 * endpoint files are ep1 to ep4 in that order. The UDC's endpoint
 * autoconfiguration has the last word on the numbers the host sees;
 * FUNCTIONFS_ENDPOINT_DESC on an endpoint file tells which it gave. */
#ifndef FAKE_FFS_DESCRIPTORS_H
#define FAKE_FFS_DESCRIPTORS_H

#include <stddef.h>

/* Writes the descriptors of 1 or 2 channels, and the interfaces' name, to
 * an open ep0; 0 or -1 with errno. */
int ffs_write_descriptors(int ep0, const char* interface_name, size_t channels);

#endif
