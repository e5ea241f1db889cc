#include "ftdi-requests.h"

#include <endian.h>
#include <stdint.h>
#include <unistd.h>

#include "fake-log.h"

enum {
  RESET = 0x00,
  MODEM_CTRL = 0x01,
  FLOW_CTRL = 0x02,
  BAUD_RATE = 0x03,
  DATA = 0x04,
  MODEM_STATUS = 0x05,
  EVENT_CHAR = 0x06,
  ERROR_CHAR = 0x07,
  SET_LATENCY = 0x09,
  GET_LATENCY = 0x0A,
  BIT_MODE = 0x0B,
  READ_PINS = 0x0C,
  READ_EEPROM = 0x90,
  WRITE_EEPROM = 0x91,
  ERASE_EEPROM = 0x92,
};

enum { VENDOR_OUT = 0x40, VENDOR_IN = 0xC0 };

static const char* name_of(uint8_t request) {
  switch (request) {
    case RESET: return "reset";
    case MODEM_CTRL: return "modem control";
    case FLOW_CTRL: return "flow control";
    case BAUD_RATE: return "baud rate";
    case DATA: return "data characteristics";
    case MODEM_STATUS: return "get modem status";
    case EVENT_CHAR: return "event character";
    case ERROR_CHAR: return "error character";
    case SET_LATENCY: return "set latency timer";
    case GET_LATENCY: return "get latency timer";
    case BIT_MODE: return "bit mode";
    case READ_PINS: return "read pins";
    case READ_EEPROM: return "read EEPROM";
    case WRITE_EEPROM: return "write EEPROM";
    case ERASE_EEPROM: return "erase EEPROM";
    default: return "unknown";
  }
}

/* FunctionFS: reading ep0 completes an OUT request's status stage; moving
 * data the wrong way stalls the request. */
static void accept(int ep0) {
  if (read(ep0, NULL, 0) < 0) fake_log_event("ep0: status stage failed");
}
static void stall(int ep0, const struct usb_ctrlrequest* request) {
  ssize_t ignored = (request->bRequestType & USB_DIR_IN) ? read(ep0, NULL, 0) : write(ep0, NULL, 0);
  (void)ignored; /* the stall itself shows as an error here */
}
static void answer(int ep0, const uint8_t* bytes, uint16_t length, uint16_t asked) {
  if (write(ep0, bytes, length < asked ? length : asked) < 0) fake_log_event("ep0: reply failed");
}

static void reset(struct chip* chip, uint16_t value) {
  /* 0 resets the port (both buffers); 1 purges what the host sent and the
   * chip has not yet processed; 2 purges what the chip has yet to send. */
  if (value <= 2) chip_purge(chip, value != 2, value != 1);
}

int ftdi_channel_of(uint8_t request, uint16_t index, size_t chip_count) {
  if (chip_count <= 1 || request >= READ_EEPROM) return 0; /* the device as a whole */
  switch (index & 0xFFu) {
    case 0:
    case 1: return 0;
    case 2: return 1;
    default: return -1;
  }
}

void ftdi_answer_request(int ep0, struct chip* const* chips, size_t chip_count, const struct usb_ctrlrequest* request) {
  uint8_t type = request->bRequestType;
  uint16_t value = le16toh(request->wValue);
  uint16_t index = le16toh(request->wIndex);
  uint16_t length = le16toh(request->wLength);
  fake_log_event("request type=0x%02x request=0x%02x (%s) value=0x%04x index=0x%04x length=%u", type, request->bRequest,
                 name_of(request->bRequest), value, index, length);
  int channel = ftdi_channel_of(request->bRequest, index, chip_count);
  if (channel < 0) {
    fake_log_event("request 0x%02x for channel %u, which this chip does not have: stalled", request->bRequest,
                   index & 0xFFu);
    stall(ep0, request);
    return;
  }
  struct chip* chip = chips[channel];
  if (type == VENDOR_OUT) {
    switch (request->bRequest) {
      case RESET: reset(chip, value); break;
      case SET_LATENCY: chip_set_latency(chip, (uint8_t)value); break;
      case BIT_MODE: chip_set_bit_mode(chip, (uint8_t)(value >> 8), (uint8_t)value); break;
      case MODEM_CTRL:
      case FLOW_CTRL:
      case BAUD_RATE:
      case DATA:
      case EVENT_CHAR:
      case ERROR_CHAR: break; /* the serial side is wired to nothing here */
      case WRITE_EEPROM:
      case ERASE_EEPROM: break; /* the EEPROM stays blank: nothing a run should rely on */
      default: stall(ep0, request); return;
    }
    accept(ep0);
    return;
  }
  if (type == VENDOR_IN) {
    uint8_t bytes[2];
    switch (request->bRequest) {
      case MODEM_STATUS:
        bytes[0] = chip->modem_status[0];
        bytes[1] = chip->modem_status[1];
        answer(ep0, bytes, 2, length);
        return;
      case GET_LATENCY:
        bytes[0] = chip_latency(chip);
        answer(ep0, bytes, 1, length);
        return;
      case READ_PINS:
        bytes[0] = chip_low_pins(chip);
        answer(ep0, bytes, 1, length);
        return;
      case READ_EEPROM:
        /* A blank EEPROM: every word 0xFFFF, as on a chip never programmed. */
        bytes[0] = bytes[1] = 0xFF;
        answer(ep0, bytes, 2, length);
        return;
      default: break;
    }
  }
  fake_log_event("request 0x%02x type 0x%02x stalled", request->bRequest, type);
  stall(ep0, request);
}
