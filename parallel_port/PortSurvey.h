#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "parallel_port/ParportLocator.h"
#include "parallel_port/PortChannel.h"

// Where the survey looks: the kernel's port list, the device files, the
// process table (to name a port's holder).
struct SurveyPlaces {
  std::filesystem::path procRoot = "/proc/sys/dev/parport";
  std::filesystem::path devRoot = "/dev";
  std::filesystem::path processRoot = "/proc";
};

// One port the kernel lists, and whether this user can use it now.
struct PortState {
  ParportDevice port;
  std::string standsFor;  // "LPT1", "LPT2" or empty
  bool usable = false;
  std::string state;  // "usable", or why not and what to do about it
};

struct PortSurvey {
  std::vector<PortState> ports;
  std::vector<std::string> notes;  // with no port listed: why, and what else was found
};

// Opens and claims every port the kernel lists, as a run would, and gives
// each back at once. open stands for opening and claiming a device file.
PortSurvey SurveyPorts(const SurveyPlaces& places,
                       const std::function<ChannelOpening(const std::filesystem::path&)>& open);

// A claim's failure reason, with the programs that hold the device named
// where it says the port is held by another one; other reasons as they are.
std::string NamingHolders(const std::string& reason, PortFault cause, const std::filesystem::path& device,
                          const std::filesystem::path& processRoot);

// The programs that hold a device file open, as "cupsd (pid 812)", where the
// process table lets this user see them.
std::vector<std::string> HoldersOf(const std::filesystem::path& device, const std::filesystem::path& processRoot);
