#include "parallel_port/PortSurvey.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "base/Quoted.h"
#include "port/PortSelection.h"

namespace fs = std::filesystem;

namespace {

// The same device: a character device by its number, whatever its path in
// whichever mount namespace; anything else by the file itself.
bool SameDevice(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) || S_ISCHR(b.st_mode))
    return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

PortState StateOf(const ParportDevice& port, const SurveyPlaces& places,
                  const std::function<ChannelOpening(const fs::path&)>& open) {
  PortState state{port, {}, false, {}};
  std::error_code error;
  if (!fs::exists(port.devicePath, error)) {
    state.state = port.devicePath.string() + " is missing: load the ppdev module (sudo modprobe ppdev)";
    return state;
  }
  const ChannelOpening opening = open(port.devicePath);
  if (opening.ok()) {
    state.usable = true;
    state.state = "usable";
    return state;
  }
  state.state = NamingHolders(opening.error(), opening.cause(), port.devicePath, places.processRoot);
  return state;
}

}  // namespace

// Only a program alone in having the device open is surely the one that
// holds it: another may just keep it open unclaimed, as the window does.
std::string NamingHolders(const std::string& reason, PortFault cause, const fs::path& device,
                          const fs::path& processRoot) {
  if (cause != PortFault::Held) return reason;
  const auto holders = HoldersOf(device, processRoot);
  if (holders.empty()) return reason + " (not one this user can see)";
  if (holders.size() == 1) return reason + ": " + holders.front();
  return reason + " (" + std::to_string(holders.size()) +
         " programs have it open; which of them holds it cannot be told)";
}

std::vector<std::string> HoldersOf(const fs::path& device, const fs::path& processRoot) {
  std::vector<std::string> holders;
  struct stat wanted {};
  if (stat(device.c_str(), &wanted) != 0) return holders;
  std::error_code error;
  const std::string self = std::to_string(getpid());
  for (const auto& process : fs::directory_iterator(processRoot, error)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    std::error_code unreadable;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", unreadable)) {
      struct stat opened {};
      if (stat(fd.path().c_str(), &opened) != 0 || !SameDevice(opened, wanted)) continue;
      std::string name;
      std::getline(std::ifstream(process.path() / "comm"), name);
      // A name is whatever its program chose: no control or direction
      // character of it reaches a message.
      holders.push_back((name.empty() ? "a program" : Escaped(name, 16)) + " (pid " + pid + ")");
      break;
    }
  }
  return holders;
}

PortSurvey SurveyPorts(const SurveyPlaces& places, const std::function<ChannelOpening(const fs::path&)>& open) {
  PortSurvey survey;
  const ParportListing listing = ListParports(places.procRoot, places.devRoot);
  if (!listing.ok()) {
    survey.notes.push_back("The kernel's parallel ports could not be listed: " + listing.error() + ".");
    return survey;
  }
  const std::vector<ParportDevice>& listed = listing.value();
  const auto standing = AssignParports(listed, {kStandardPorts.begin(), kStandardPorts.end()});
  for (const ParportDevice& port : listed) {
    PortState state = StateOf(port, places, open);
    for (std::size_t i = 0; i < standing.size(); ++i)
      if (standing[i] && standing[i]->number == port.number)
        state.standsFor += (state.standsFor.empty() ? "LPT" : " LPT") + std::to_string(i + 1);
    survey.ports.push_back(std::move(state));
  }
  if (!listed.empty()) return survey;

  std::error_code error;
  survey.notes.emplace_back(fs::exists(places.procRoot, error)
                                ? "The kernel lists no parallel port."
                                : "The kernel has no parallel-port support loaded (sudo modprobe parport_pc ppdev, "
                                  "where the PC has a port).");
  for (const auto& entry : fs::directory_iterator(places.devRoot / "usb", error)) {
    if (!entry.path().filename().string().starts_with("lp")) continue;
    survey.notes.push_back("Found " + entry.path().string() +
                           ": a USB printer adapter. It speaks only the printer protocol and cannot set single data "
                           "lines, so it cannot program a Tarvolin device.");
  }
  return survey;
}
