#include "ffs-two-channels.h"

#include <endian.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct channel_descriptors {
  struct usb_interface_descriptor interface;
  struct usb_endpoint_descriptor_no_audio in;
  struct usb_endpoint_descriptor_no_audio out;
} __attribute__((packed));

static struct channel_descriptors channel_at(uint8_t interface, uint8_t in, uint8_t out, unsigned max_packet) {
  struct channel_descriptors d = {
      .interface = {.bLength = sizeof d.interface,
                    .bDescriptorType = USB_DT_INTERFACE,
                    .bInterfaceNumber = interface,
                    .bNumEndpoints = 2,
                    .bInterfaceClass = USB_CLASS_VENDOR_SPEC,
                    .bInterfaceSubClass = 0xFF,
                    .bInterfaceProtocol = 0xFF,
                    .iInterface = 1},
      .in = {.bLength = sizeof d.in,
             .bDescriptorType = USB_DT_ENDPOINT,
             .bEndpointAddress = in | USB_DIR_IN,
             .bmAttributes = USB_ENDPOINT_XFER_BULK,
             .wMaxPacketSize = htole16(max_packet)},
      .out = {.bLength = sizeof d.out,
              .bDescriptorType = USB_DT_ENDPOINT,
              .bEndpointAddress = out | USB_DIR_OUT,
              .bmAttributes = USB_ENDPOINT_XFER_BULK,
              .wMaxPacketSize = htole16(max_packet)},
  };
  return d;
}

static int write_whole(int fd, const void* bytes, size_t length) {
  return write(fd, bytes, length) == (ssize_t)length ? 0 : -1;
}

int ffs_write_two_channel_descriptors(int ep0, const char* interface_name) {
  struct {
    struct usb_functionfs_descs_head_v2 header;
    __le32 full_speed_count;
    __le32 high_speed_count;
    struct channel_descriptors full_speed[2];
    struct channel_descriptors high_speed[2];
  } __attribute__((packed)) descriptors = {
      .header = {.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2),
                 .length = htole32(sizeof descriptors),
                 .flags = htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP)},
      .full_speed_count = htole32(6),
      .high_speed_count = htole32(6),
      .full_speed = {channel_at(0, 1, 2, 64), channel_at(1, 3, 4, 64)},
      .high_speed = {channel_at(0, 1, 2, 512), channel_at(1, 3, 4, 512)},
  };
  if (write_whole(ep0, &descriptors, sizeof descriptors) != 0) return -1;

  /* One language (US English) with one string, both interfaces' name. */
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
