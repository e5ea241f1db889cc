#include "ffs-descriptors.h"

#include <endian.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct interface_descriptors {
  struct usb_interface_descriptor interface;
  struct usb_endpoint_descriptor_no_audio in;
  struct usb_endpoint_descriptor_no_audio out;
} __attribute__((packed));

static struct interface_descriptors interface_at(unsigned max_packet) {
  struct interface_descriptors d = {
      .interface = {.bLength = sizeof d.interface,
                    .bDescriptorType = USB_DT_INTERFACE,
                    .bNumEndpoints = 2,
                    .bInterfaceClass = USB_CLASS_VENDOR_SPEC,
                    .bInterfaceSubClass = 0xFF,
                    .bInterfaceProtocol = 0xFF,
                    .iInterface = 1},
      /* Declared in the order libftdi expects, so FunctionFS's automatic
       * endpoint choice on dummy_udc lands on FTDI's own numbers. */
      .in = {.bLength = sizeof d.in,
             .bDescriptorType = USB_DT_ENDPOINT,
             .bEndpointAddress = 1 | USB_DIR_IN,
             .bmAttributes = USB_ENDPOINT_XFER_BULK,
             .wMaxPacketSize = htole16(max_packet)},
      .out = {.bLength = sizeof d.out,
              .bDescriptorType = USB_DT_ENDPOINT,
              .bEndpointAddress = 2 | USB_DIR_OUT,
              .bmAttributes = USB_ENDPOINT_XFER_BULK,
              .wMaxPacketSize = htole16(max_packet)},
  };
  return d;
}

static int write_whole(int fd, const void* bytes, size_t length) {
  return write(fd, bytes, length) == (ssize_t)length ? 0 : -1;
}

int ffs_write_descriptors(int ep0, const char* interface_name) {
  struct {
    struct usb_functionfs_descs_head_v2 header;
    __le32 full_speed_count;
    __le32 high_speed_count;
    struct interface_descriptors full_speed;
    struct interface_descriptors high_speed;
  } __attribute__((packed)) descriptors = {
      .header = {.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2),
                 .length = htole32(sizeof descriptors),
                 .flags = htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP)},
      .full_speed_count = htole32(3),
      .high_speed_count = htole32(3),
      .full_speed = interface_at(64),
      .high_speed = interface_at(512),
  };
  if (write_whole(ep0, &descriptors, sizeof descriptors) != 0) return -1;

  /* One language (US English) with one string: the interface's name. */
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
