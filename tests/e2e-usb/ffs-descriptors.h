/* What the FunctionFS function tells the gadget framework about itself:
 * one vendor-specific interface with FTDI's bulk endpoints, IN 0x81 and
 * OUT 0x02, and the right to see the vendor requests FTDI's drivers send to
 * the device as a whole. */
#ifndef FAKE_FFS_DESCRIPTORS_H
#define FAKE_FFS_DESCRIPTORS_H

/* Writes descriptors and strings to an open ep0; 0 or -1 with errno. */
int ffs_write_descriptors(int ep0, const char* interface_name);

#endif
