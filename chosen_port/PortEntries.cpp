#include "chosen_port/PortEntries.h"

#include "base/HexText.h"

std::string AdapterHint(const std::vector<UsbAdapter>& adapters, const std::string& menu) {
  std::string named;
  for (const UsbChannelState& channel : DescribeAdapters(adapters))
    if (channel.usable)
      named += (named.empty() ? "" : ", ") + ChannelName(channel.adapter->chip, channel.name.back()) + ": " + menu +
               " > " + channel.name;
  return named.empty() ? "" : " A USB adapter is plugged in; to program the device through it, choose " + named + ".";
}

std::vector<PortEntry> PortEntries(const PortSurvey& survey, const std::vector<UsbAdapter>& adapters) {
  std::vector<PortEntry> entries;
  for (const PortState& state : survey.ports) {
    PortEntry entry{state.port.Name() + (state.port.baseAddress ? " at " + HexAddress(*state.port.baseAddress) : ""),
                    state.standsFor,
                    state.usable && state.port.baseAddress.has_value(),
                    state.port.baseAddress ? state.state : "not usable: it has no I/O address to write to",
                    state.port.baseAddress.value_or(0),
                    state.standsFor};
    entries.push_back(std::move(entry));
  }
  const std::vector<UsbChannelState> channels = DescribeAdapters(adapters);
  for (const UsbChannelState& channel : channels) {
    const UsbAdapter& adapter = *channel.adapter;
    const char letter = adapter.chip.HasTwoChannels() ? channel.name.back() : 'A';
    // An adapter without a serial is the one plugged in, or cannot be told apart.
    const UsbAdapterChoice choice{adapter.serial, adapter.chip.HasTwoChannels() ? letter : '\0'};
    entries.push_back(
        {channel.name, ChannelName(adapter.chip, letter), channel.usable, channel.state, choice, std::string()});
  }
  return entries;
}
