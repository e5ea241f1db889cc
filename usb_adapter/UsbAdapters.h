#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

// The FTDI chips a USB adapter may carry, told apart by the device's
// bcdDevice. Only those with an MPSSE that has timed waits (0x8E, 0x8F) and a
// high byte (ACBUS) steady while they run can carry a run.
struct FtdiChip {
  std::uint16_t bcdDevice;
  std::uint16_t productId;  // FTDI's own (vendor 0x0403)
  const char* name;
  const char* channels;  // the MPSSE channels a run may use: "A", "AB", or "" for none
  const char* whyNot;    // empty where usable
  // Has 0x9E, which leaves chosen pins driven only low: another tool may
  // have left it on, and a run must turn it off.
  bool hasDriveOnlyZero = false;

  constexpr bool CanCarryARun() const { return whyNot[0] == '\0'; }
  constexpr bool HasTwoChannels() const { return channels[0] != '\0' && channels[1] != '\0'; }
};

inline constexpr FtdiChip kFtdiChips[] = {
    {0x0900, 0x6014, "FT232H", "A", "", true},
    {0x0700, 0x6010, "FT2232H", "AB", ""},
    {0x0800, 0x6011, "FT4232H", "",
     "its MPSSE channels have no high byte (ACBUS), and the low byte's ADBUS0 is TCK, which toggles during the "
     "waits"},
    {0x0500, 0x6010, "FT2232D", "", "its MPSSE has no timed waits (0x8E, 0x8F: H chips only)"},
    {0x0600, 0x6001, "FT232R", "",
     "it has no MPSSE, and FTDI documents inconsistent pulse widths for its bit-bang mode"},
    {0x0400, 0x6001, "FT232BM", "", "it has no MPSSE"},
    {0x0200, 0x6001, "FT232AM", "", "it has no MPSSE"},
    {0x1000, 0x6015, "FT-X", "", "it has no MPSSE"},
};

// The chip of this bcdDevice; an unknown one is named by its number and
// refused.
FtdiChip ChipOf(std::uint16_t bcdDevice);

// "usb", "usb:SERIAL", "usb:SERIAL:A" or "usb:SERIAL:B", as --port takes it;
// an adapter without a serial by its place on the bus, "usb@BUS.DEVICE",
// with ":A" or ":B" as well.
struct UsbAdapterChoice {
  std::string serial;                 // empty: by its place, or the one usable adapter plugged in
  char channel = 0;                   // 'A', 'B', or 0: A
  std::uint8_t bus = 0, address = 0;  // its place on the bus; 0: not named by place
};

// Whether a port name is meant for a USB adapter (starts with "usb", any case).
bool IsUsbPortName(const std::string& text);
Result<UsbAdapterChoice> ParseUsbPortName(const std::string& text);

// One FTDI adapter plugged in, as the bus shows it.
struct UsbAdapter {
  FtdiChip chip;
  std::string serial;         // empty where it could not be read
  std::string device;         // "/dev/bus/usb/001/004"
  std::string accessProblem;  // why this user cannot open it, and the remedy; empty when it can
  std::string location;       // "bus 1 device 4", for an adapter without a serial
  std::uint8_t bus = 0, address = 0;
};

// The adapter and channel a run goes to, or why none: no usable adapter,
// several (named), none of that serial, a chip without an MPSSE, a channel
// the chip lacks, or no right to open it.
struct ChosenAdapter {
  UsbAdapter adapter;
  char channel;  // 'A' or 'B'
};
Result<ChosenAdapter> ChooseAdapter(const UsbAdapterChoice& choice, const std::vector<UsbAdapter>& adapters);

// How an adapter's channel is named, each in one place:
// "usb:FAKE0001" or "usb:FAKE0001:B" ("usb@1.4:B" without a serial), the
// name --port takes for it;
std::string UsbPortName(const UsbAdapter& adapter, char channel);
// "FT2232H channel B", or "FT232H" for a chip of one channel, as listings name it;
std::string ChannelName(const FtdiChip& chip, char channel);
// "the FT2232H FAKE0001 channel B" (its place on the bus where it has no
// serial), as messages name it.
std::string AdapterLabel(const UsbAdapter& adapter, char channel);

// One line a channel, for the ports listing: the name, whether a run can go
// there, and if not, why.
struct UsbChannelState {
  std::string name;
  const UsbAdapter* adapter;
  char channel;  // 'A' or 'B'
  bool usable;
  std::string state;
};
std::vector<UsbChannelState> DescribeAdapters(const std::vector<UsbAdapter>& adapters);
