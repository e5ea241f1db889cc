#include "wires/PortEntries.h"

#include "base/HexText.h"

std::string AdapterHint(const std::vector<UsbAdapter>& adapters, const std::string& menu) {
  std::string named;
  for (const UsbChannelState& channel : DescribeAdapters(adapters))
    if (channel.usable)
      named += (named.empty() ? "" : ", ") + ChannelName(channel.adapter->chip, channel.name.back()) + ": " + menu +
               " > " + channel.name;
  return named.empty() ? "" : " A USB adapter is plugged in; to program the device through it, choose " + named + ".";
}
