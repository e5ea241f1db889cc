#include "ffs-descriptors.h"

#include <endian.h>
#include <errno.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct channel_descriptors {
  struct usb_interface_descriptor interface;
  struct usb_endpoint_descriptor_no_audio in;
  struct usb_endpoint_descriptor_no_audio out;
} __attribute__((packed));

/* Channel A is interface 0 with endpoints 1 and 2, channel B interface 1
 * with 3 and 4. */
static struct channel_descriptors channel_at(uint8_t channel, unsigned max_packet) {
  struct channel_descriptors d = {
      .interface = {.bLength = sizeof d.interface,
                    .bDescriptorType = USB_DT_INTERFACE,
                    .bInterfaceNumber = channel,
                    .bNumEndpoints = 2,
                    .bInterfaceClass = USB_CLASS_VENDOR_SPEC,
                    .bInterfaceSubClass = 0xFF,
                    .bInterfaceProtocol = 0xFF,
                    .iInterface = 1},
      /* Declared in the order libftdi expects, so FunctionFS's automatic
       * endpoint choice on dummy_udc lands on FTDI's own numbers. */
      .in = {.bLength = sizeof d.in,
             .bDescriptorType = USB_DT_ENDPOINT,
             .bEndpointAddress = (uint8_t)(2 * channel + 1) | USB_DIR_IN,
             .bmAttributes = USB_ENDPOINT_XFER_BULK,
             .wMaxPacketSize = htole16(max_packet)},
      .out = {.bLength = sizeof d.out,
              .bDescriptorType = USB_DT_ENDPOINT,
              .bEndpointAddress = (uint8_t)(2 * channel + 2) | USB_DIR_OUT,
              .bmAttributes = USB_ENDPOINT_XFER_BULK,
              .wMaxPacketSize = htole16(max_packet)},
  };
  return d;
}

static int write_whole(int fd, const void* bytes, size_t length) {
  return write(fd, bytes, length) == (ssize_t)length ? 0 : -1;
}

int ffs_write_descriptors(int ep0, const char* interface_name, size_t channels) {
  if (channels < 1 || channels > 2) {
    errno = EINVAL;
    return -1;
  }
  /* Every channel's at full speed, then every channel's at high speed: the
   * blob is as long as the channels make it. */
  struct {
    struct usb_functionfs_descs_head_v2 header;
    __le32 full_speed_count;
    __le32 high_speed_count;
    struct channel_descriptors speeds[2 * 2];
  } __attribute__((packed)) descriptors;
  size_t length = offsetof(__typeof__(descriptors), speeds) + 2 * channels * sizeof(struct channel_descriptors);
  descriptors.header.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
  descriptors.header.length = htole32((uint32_t)length);
  descriptors.header.flags = htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP);
  descriptors.full_speed_count = htole32((uint32_t)(3 * channels));
  descriptors.high_speed_count = htole32((uint32_t)(3 * channels));
  for (size_t c = 0; c < channels; ++c) {
    descriptors.speeds[c] = channel_at((uint8_t)c, 64);
    descriptors.speeds[channels + c] = channel_at((uint8_t)c, 512);
  }
  if (write_whole(ep0, &descriptors, length) != 0) return -1;

  /* One language (US English) with one string: the interfaces' name. */
  size_t name_length = strlen(interface_name) + 1u;
  struct usb_functionfs_strings_head head = {
      .magic = htole32(FUNCTIONFS_STRINGS_MAGIC), .str_count = htole32(1), .lang_count = htole32(1)};
  size_t total = sizeof head + 2u + name_length;
  head.length = htole32((uint32_t)total);
  unsigned char* strings = malloc(total);
  if (strings == NULL) return -1;
  __le16 language = htole16(0x0409);
  memcpy(strings, &head, sizeof head);
  memcpy(strings + sizeof head, &language, 2);
  memcpy(strings + sizeof head + 2u, interface_name, name_length);
  int result = write_whole(ep0, strings, total);
  free(strings);
  return result;
}
