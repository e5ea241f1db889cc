#include "parallel_port/ParportLocator.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A small file the kernel writes, whole; a file it does not have is empty.
Result<std::string> ReadKernelFile(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::string();
  std::string text;
  char buffer[256];
  ssize_t got = fd < 0 ? -1 : 0;
  while (fd >= 0 && text.size() < 4096 && (got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  const int error = errno;
  if (fd >= 0) close(fd);
  if (got < 0) return Result<std::string>::Failure("cannot read " + file.string() + ": " + std::strerror(error));
  return text;
}

// "888\t1912": the data register's address, then the ECP registers' (0
// where there are none). Only addresses in I/O space count.
std::vector<std::int32_t> ReadAddresses(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::int32_t> addresses;
  for (long value = 0; addresses.size() < 4 && in >> value;)
    if (value > 0 && value <= 0xFFFF) addresses.push_back(static_cast<std::int32_t>(value));
  return addresses;
}

std::string FirstLine(const std::string& text) { return text.substr(0, std::min(text.find('\n'), std::size_t{80})); }

std::optional<int> PortNumber(const std::string& name) {
  const std::string prefix = "parport";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string digits = name.substr(prefix.size());
  if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoi(digits);
}

}  // namespace

ParportListing ListParports(const fs::path& procRoot, const fs::path& devRoot) {
  std::vector<ParportDevice> ports;
  std::error_code error;
  fs::directory_iterator entries(procRoot, error);
  if (error == std::errc::no_such_file_or_directory) return ports;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const auto& entry = *entries;
    const auto number = PortNumber(entry.path().filename().string());
    if (!number) continue;
    ParportDevice port{*number, std::nullopt, devRoot / entry.path().filename(), {}, {}};
    const Result<std::string> base = ReadKernelFile(entry.path() / "base-addr");
    if (!base.ok()) return ParportListing::Failure(base.error());
    const Result<std::string> modes = ReadKernelFile(entry.path() / "modes");
    if (!modes.ok()) return ParportListing::Failure(modes.error());
    // The data register's address comes first; a leading 0 means none.
    port.addresses = ReadAddresses(base.value());
    std::istringstream first(base.value());
    if (long address = 0; first >> address && address > 0 && address <= 0xFFFF)
      port.baseAddress = static_cast<std::int32_t>(address);
    port.modes = FirstLine(modes.value());
    ports.push_back(std::move(port));
  }
  if (error) return ParportListing::Failure("cannot list " + procRoot.string() + ": " + error.message());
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
               [&](const ParportDevice& port) { return port.baseAddress && !sitsAtWanted(port); });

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
