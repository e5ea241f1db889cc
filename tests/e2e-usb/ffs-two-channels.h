/* An FT2232H with both channels served: two vendor-specific interfaces in
 * one FunctionFS function, A with bulk IN 0x81 and OUT 0x02, B with bulk IN
 * 0x83 and OUT 0x04, the numbers FTDI's drivers use. The endpoint files
 * are ep1 to ep4 in that order. The UDC's endpoint autoconfiguration has
 * the last word on the numbers the host sees; FUNCTIONFS_ENDPOINT_DESC on
 * an endpoint file tells which it gave. */
#ifndef FAKE_FFS_TWO_CHANNELS_H
#define FAKE_FFS_TWO_CHANNELS_H

/* Writes descriptors and strings to an open ep0; 0 or -1 with errno. */
int ffs_write_two_channel_descriptors(int ep0, const char* interface_name);

#endif
