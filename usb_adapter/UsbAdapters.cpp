#include "usb_adapter/UsbAdapters.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/Lowercase.h"
#include "base/Quoted.h"

namespace {

std::string Listing(const std::vector<UsbAdapter>& adapters) {
  if (adapters.empty()) return "no FTDI adapter is plugged in (tarvolin-send ports lists what there is)";
  std::string text = "the adapters here: ";
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const UsbAdapter& a = adapters[i];
    text += (i ? ", " : "") + std::string(a.chip.name) + " " + UsbPortName(a, 0) +
            (a.serial.empty() ? " (no readable serial)" : "");
  }
  return text;
}

}  // namespace

FtdiChip ChipOf(std::uint16_t bcdDevice) {
  for (const FtdiChip& chip : kFtdiChips)
    if (chip.bcdDevice == bcdDevice) return chip;
  return {bcdDevice, 0, "FTDI chip", "", "this program does not know that chip (bcdDevice)"};
}

bool IsUsbPortName(const std::string& text) { return Lowercase(text.substr(0, 3)) == "usb"; }

namespace {

// "1.4", a place on the bus as usb@BUS.DEVICE gives it: a bus from 1 to 255,
// a device from 1 to 127.
bool ReadPlace(const std::string& text, UsbAdapterChoice& choice) {
  unsigned bus = 0, address = 0;
  const char* const end = text.data() + text.size();
  const auto [dot, busError] = std::from_chars(text.data(), end, bus);
  if (busError != std::errc() || dot == end || *dot != '.') return false;
  const auto [last, addressError] = std::from_chars(dot + 1, end, address);
  if (addressError != std::errc() || last != end || bus < 1 || bus > 255 || address < 1 || address > 127) return false;
  choice.bus = static_cast<std::uint8_t>(bus);
  choice.address = static_cast<std::uint8_t>(address);
  return true;
}

}  // namespace

Result<UsbAdapterChoice> ParseUsbPortName(const std::string& text) {
  UsbAdapterChoice choice;
  if (Lowercase(text) == "usb") return choice;
  const auto refused = [&text] {
    return Result<UsbAdapterChoice>::Failure(
        Quoted(text) +
        " names no USB adapter: give usb (the one plugged in), usb:SERIAL, or usb:SERIAL:A or usb:SERIAL:B for a "
        "channel of an FT2232H (usb@BUS.DEVICE in place of usb:SERIAL for one without a serial)");
  };
  if (text.size() < 4 || (text[3] != ':' && text[3] != '@')) return refused();
  const std::string rest = text.substr(4);
  const std::size_t colon = rest.find(':');
  const std::string named = rest.substr(0, colon);
  bool namedOk = false;
  if (text[3] == '@') {
    namedOk = ReadPlace(named, choice);
  } else {
    choice.serial = named;
    namedOk = !named.empty() && named.size() <= 64 &&
              std::all_of(named.begin(), named.end(), [](unsigned char c) { return std::isgraph(c) && c != ':'; });
  }
  if (namedOk && colon == std::string::npos) return choice;
  const std::string channel = colon == std::string::npos ? "" : Lowercase(rest.substr(colon + 1));
  if (namedOk && (channel == "a" || channel == "b")) {
    choice.channel = static_cast<char>(std::toupper(channel[0]));
    return choice;
  }
  return refused();
}

std::string UsbPortName(const UsbAdapter& adapter, char channel) {
  std::string name = adapter.serial.empty()
                         ? "usb@" + std::to_string(adapter.bus) + "." + std::to_string(adapter.address)
                         : "usb:" + adapter.serial;
  if (channel == 'B' || (channel == 'A' && adapter.chip.HasTwoChannels())) name += std::string(":") + channel;
  return name;
}

std::string ChannelName(const FtdiChip& chip, char channel) {
  return std::string(chip.name) + (chip.HasTwoChannels() ? std::string(" channel ") + channel : "");
}

std::string AdapterLabel(const UsbAdapter& adapter, char channel) {
  return std::string("the ") + adapter.chip.name + " " + (adapter.serial.empty() ? adapter.location : adapter.serial) +
         (adapter.chip.HasTwoChannels() ? std::string(" channel ") + channel : "");
}

Result<ChosenAdapter> ChooseAdapter(const UsbAdapterChoice& choice, const std::vector<UsbAdapter>& adapters) {
  const UsbAdapter* chosen = nullptr;
  if (choice.bus != 0) {
    const auto found = std::find_if(adapters.begin(), adapters.end(), [&](const UsbAdapter& a) {
      return a.bus == choice.bus && a.address == choice.address;
    });
    if (found == adapters.end())
      return Result<ChosenAdapter>::Failure("no adapter is at usb@" + std::to_string(choice.bus) + "." +
                                            std::to_string(choice.address) + "; " + Listing(adapters));
    chosen = &*found;
  } else if (choice.serial.empty()) {
    std::vector<const UsbAdapter*> usable;
    for (const UsbAdapter& a : adapters)
      if (a.chip.CanCarryARun()) usable.push_back(&a);
    if (usable.empty())
      return Result<ChosenAdapter>::Failure(
          "no USB adapter with an FT232H or FT2232H is plugged in" +
          (adapters.empty() ? std::string(", nor any other FTDI adapter (tarvolin-send ports lists what there is)")
                            : "; " + Listing(adapters)));
    if (usable.size() > 1)
      return Result<ChosenAdapter>::Failure(
          "several adapters could take the run; name one as usb:SERIAL (or "
          "usb@BUS.DEVICE): " +
          Listing(adapters));
    chosen = usable.front();
  } else {
    const auto found =
        std::find_if(adapters.begin(), adapters.end(), [&](const UsbAdapter& a) { return a.serial == choice.serial; });
    if (found == adapters.end())
      return Result<ChosenAdapter>::Failure("no adapter has the serial " + Quoted(choice.serial) + "; " +
                                            Listing(adapters));
    chosen = &*found;
  }
  const std::string label = std::string(chosen->chip.name) +
                            (chosen->serial.empty() ? " at " + chosen->location : " " + Quoted(chosen->serial));
  if (!chosen->chip.CanCarryARun())
    return Result<ChosenAdapter>::Failure("the " + label + " cannot carry a run: " + chosen->chip.whyNot);
  const char channel = choice.channel ? choice.channel : 'A';
  if (!std::strchr(chosen->chip.channels, channel))
    return Result<ChosenAdapter>::Failure("the " + label + " has no channel " + channel);
  if (!chosen->accessProblem.empty())
    return Result<ChosenAdapter>::Failure("the " + label + " cannot be opened: " + chosen->accessProblem);
  return ChosenAdapter{*chosen, channel};
}

std::vector<UsbChannelState> DescribeAdapters(const std::vector<UsbAdapter>& adapters) {
  std::vector<UsbChannelState> states;
  for (const UsbAdapter& a : adapters) {
    const std::string channels = a.chip.CanCarryARun() ? a.chip.channels : "A";
    for (const char channel : channels) {
      UsbChannelState state{UsbPortName(a, a.chip.CanCarryARun() ? channel : '\0'), &a, channel, false, {}};
      if (!a.chip.CanCarryARun()) {
        state.state = std::string("not usable: ") + a.chip.whyNot;
      } else if (!a.accessProblem.empty()) {
        state.state = "not usable: " + a.accessProblem;
      } else {
        state.usable = true;
        state.state = "usable";
      }
      states.push_back(std::move(state));
    }
  }
  return states;
}
