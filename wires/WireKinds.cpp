#include "wires/WireKinds.h"

#include "base/HexText.h"
#include "base/Quoted.h"
#include "parallel_port/PortChoice.h"
#include "port/PortSelection.h"

namespace {

std::string NamesNoKindOfPort(const std::string& text);

bool IsParallelPortName(const std::string& text) {
  return ParseParallelPortName(text).kind != ParallelPortName::Kind::NamesNone;
}

Result<PortRequest> ReadParallelPort(const std::string& text) {
  const ParallelPortName name = ParseParallelPortName(text);
  if (name.kind == ParallelPortName::Kind::NamesNone) return Result<PortRequest>::Failure(NamesNoKindOfPort(text));
  return PortRequest{text, &kParallelPortWire, name};
}

std::string ParallelPortHelp() {
  return "lpt1 (" + HexAddress(kLpt1Base) + ", default); lpt2 (" + HexAddress(kLpt2Base) + ": the select level " +
         HexLevel(kSelectLevel) +
         " goes there first, as in the window); or any port the kernel lists, by device file (/dev/parport2) or I/O "
         "address (0x3bc, $d010, 956), which gets the run alone, without the select level";
}

std::string AdapterPortHelp() {
  return "a USB adapter with an FTDI FT232H or FT2232H in MPSSE mode, whose chip times the run: usb (the one plugged "
         "in), usb:SERIAL, usb:SERIAL:A or usb:SERIAL:B (a channel of an FT2232H), usb@BUS.DEVICE for one without a "
         "serial, with D0...D7 on ACBUS0...7 (BCBUS for channel B)";
}

Result<PortRequest> ReadAdapterPort(const std::string& text) {
  const Result<UsbAdapterChoice> choice = ParseUsbPortName(text);
  if (!choice.ok()) return Result<PortRequest>::Failure(choice.error());
  return PortRequest{text, &kUsbAdapterWire, choice.value()};
}

void ListParallelPorts(const FoundPorts& found, std::vector<PortEntry>& entries) {
  for (const PortState& state : found.parallel.ports) {
    const std::optional<std::int32_t>& base = state.port.baseAddress;
    std::string addresses;
    for (const std::int32_t address : state.port.addresses)
      addresses += (addresses.empty() ? "" : " ") + HexAddress(address);
    entries.push_back({&kParallelPortWire, state.port.Name() + (base ? " at " + HexAddress(*base) : ""),
                       state.standsFor, state.usable && base.has_value(),
                       base ? state.state : std::string("not usable: it ") + kNoAddress, base.value_or(0),
                       state.port.Name(), addresses.empty() ? "-" : addresses, state.port.devicePath.string(),
                       state.port.modes.empty() ? "-" : state.port.modes});
  }
}

void ListAdapterChannels(const FoundPorts& found, std::vector<PortEntry>& entries) {
  for (const UsbChannelState& channel : DescribeAdapters(found.adapters)) {
    const UsbAdapter& adapter = *channel.adapter;
    // An adapter without a serial is told apart by its place on the bus.
    const UsbAdapterChoice choice{adapter.serial, adapter.chip.HasTwoChannels() ? channel.channel : '\0',
                                  adapter.serial.empty() ? adapter.bus : std::uint8_t{0},
                                  adapter.serial.empty() ? adapter.address : std::uint8_t{0}};
    entries.push_back({&kUsbAdapterWire, channel.name, ChannelName(adapter.chip, channel.channel), channel.usable,
                       channel.state, choice, channel.name, "-", adapter.device,
                       adapter.chip.CanCarryARun() ? "MPSSE" : "-"});
  }
}

}  // namespace

const WireKindRow kParallelPortWire{"lpt1, lpt2, a device file such as /dev/parport0, or an I/O address such as 0x378",
                                    "lpt1",
                                    ParallelPortHelp,
                                    IsParallelPortName,
                                    ReadParallelPort,
                                    true,
                                    ListParallelPorts};
const WireKindRow kUsbAdapterWire{
    "usb, usb:SERIAL or usb:SERIAL:A|B for a USB adapter (usb@BUS.DEVICE for one without a serial)",
    "usb",
    AdapterPortHelp,
    IsUsbPortName,
    ReadAdapterPort,
    false,
    ListAdapterChannels};

namespace {

// The parallel port first: its forms lead the message for a name that names
// no port, and its help --port's.
std::vector<WireKind>& Rows() {
  static std::vector<WireKind> rows{&kParallelPortWire, &kUsbAdapterWire};
  return rows;
}

}  // namespace

const std::vector<WireKind>& WireKinds() { return Rows(); }

void AddWireKind(const WireKindRow& row) { Rows().push_back(&row); }

namespace {

// Why a text names no port, and every way of every kind to name one.
std::string NamesNoKindOfPort(const std::string& text) {
  std::string forms;
  for (const WireKind row : WireKinds()) forms += (forms.empty() ? "" : "; or ") + std::string(row->forms);
  return Quoted(text) + " names no port: give " + forms;
}

}  // namespace

Result<PortRequest> ReadPortRequest(const std::string& text) {
  for (const WireKind row : WireKinds())
    if (row->takes(text)) return row->read(text);
  return Result<PortRequest>::Failure(NamesNoKindOfPort(text));
}

std::string PortHelp() {
  std::string help;
  for (const WireKind row : WireKinds()) help += (help.empty() ? "" : "; or ") + row->help();
  return help;
}

std::vector<PortEntry> PortEntries(const FoundPorts& found) {
  std::vector<PortEntry> entries;
  for (const WireKind row : WireKinds()) row->list(found, entries);
  return entries;
}
