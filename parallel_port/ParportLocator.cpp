#include "parallel_port/ParportLocator.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// "888\t1912": the data register's address, then the ECP registers' (0
// where there are none). Only addresses in I/O space count.
std::vector<std::int32_t> ReadAddresses(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::int32_t> addresses;
  for (long value = 0; addresses.size() < 4 && in >> value;)
    if (value > 0 && value <= 0xFFFF) addresses.push_back(static_cast<std::int32_t>(value));
  return addresses;
}

std::string ReadModes(const fs::path& file) {
  std::ifstream in(file);
  std::string modes;
  std::getline(in, modes);
  return modes.substr(0, 80);
}

std::optional<int> PortNumber(const std::string& name) {
  const std::string prefix = "parport";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string digits = name.substr(prefix.size());
  if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoi(digits);
}

}  // namespace

std::vector<ParportDevice> ListParports(const fs::path& procRoot, const fs::path& devRoot) {
  std::vector<ParportDevice> ports;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(procRoot, error)) {
    const auto number = PortNumber(entry.path().filename().string());
    if (!number) continue;
    ParportDevice port{*number, std::nullopt, devRoot / entry.path().filename(), {}, {}};
    // The data register's address comes first; a leading 0 means none.
    std::ifstream first(entry.path() / "base-addr");
    if (long base = 0; first >> base && base > 0 && base <= 0xFFFF) port.baseAddress = static_cast<std::int32_t>(base);
    port.addresses = ReadAddresses(entry.path() / "base-addr");
    port.modes = ReadModes(entry.path() / "modes");
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  return ports;
}

std::vector<std::optional<ParportDevice>> AssignParports(const std::vector<ParportDevice>& ports,
                                                         const std::vector<std::int32_t>& addresses) {
  auto sitsAtWanted = [&](const ParportDevice& port) {
    return port.baseAddress && std::find(addresses.begin(), addresses.end(), *port.baseAddress) != addresses.end();
  };
  std::vector<ParportDevice> elsewhere;
  std::copy_if(ports.begin(), ports.end(), std::back_inserter(elsewhere),
               [&](const ParportDevice& port) { return !sitsAtWanted(port); });

  std::vector<std::optional<ParportDevice>> assigned;
  auto nextElsewhere = elsewhere.begin();
  for (std::int32_t address : addresses) {
    const auto exact = std::find_if(ports.begin(), ports.end(),
                                    [&](const ParportDevice& port) { return port.baseAddress == address; });
    if (exact != ports.end()) {
      assigned.emplace_back(*exact);
    } else if (nextElsewhere != elsewhere.end()) {
      assigned.emplace_back(*nextElsewhere++);
    } else {
      assigned.emplace_back(std::nullopt);
    }
  }
  return assigned;
}
