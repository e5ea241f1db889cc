#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

// A parallel port the kernel knows, as /proc/sys/dev/parport lists it.
struct ParportDevice {
  int number = 0;                           // N of parportN
  std::optional<std::int32_t> baseAddress;  // I/O address of its data register, when it has one
  std::filesystem::path devicePath;         // /dev/parportN, whether or not it exists
  std::vector<std::int32_t> addresses;      // every address base-addr lists (data, then ECP registers)
  std::string modes;                        // as the kernel reports them: "PCSPP,TRISTATE,EPP"

  std::string Name() const { return "parport" + std::to_string(number); }
};

// The ports under procRoot (normally /proc/sys/dev/parport), by number; none
// where the folder is missing (the kernel has no parallel-port support). A
// folder or file that cannot be read (out of descriptors, say) is a
// failure naming it and the system's reason, never a port less.
using ParportListing = Result<std::vector<ParportDevice>>;
ParportListing ListParports(const std::filesystem::path& procRoot, const std::filesystem::path& devRoot);

// Which port stands for each wanted address: the port sitting at it, or else,
// in the order the addresses are given, the lowest-numbered port that sits at
// none of them (add-in cards live elsewhere in I/O space). A port with no I/O
// address stands for none: it is not on the PC's own bus.
std::vector<std::optional<ParportDevice>> AssignParports(const std::vector<ParportDevice>& ports,
                                                         const std::vector<std::int32_t>& addresses);
