#include "process/Rtkit.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

// rtkit grants at most 20, and only to a thread whose RLIMIT_RTTIME is at
// most its RTTimeUSecMax.
constexpr int kRtkitPriority = 20;

constexpr const char* kRtkitName = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtkitPath = "/org/freedesktop/RealtimeKit1";

// The few calls of libsystemd's D-Bus client that rtkit needs, their types
// from its header, taken from the library at run time: a machine without it
// simply has no rtkit.
struct SdBus {
  decltype(&sd_bus_open_system) open = nullptr;
  decltype(&sd_bus_unref) unref = nullptr;
  decltype(&sd_bus_get_property_trivial) getProperty = nullptr;
  decltype(&sd_bus_call_method) call = nullptr;
  decltype(&sd_bus_error_free) freeError = nullptr;
};

// Each symbol as the type its declaration gives it.
template <typename Function>
void Take(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
}

std::optional<SdBus> LoadSdBus() {
  void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  SdBus bus;
  Take(library, "sd_bus_open_system", bus.open);
  Take(library, "sd_bus_unref", bus.unref);
  Take(library, "sd_bus_get_property_trivial", bus.getProperty);
  Take(library, "sd_bus_call_method", bus.call);
  Take(library, "sd_bus_error_free", bus.freeError);
  if (!bus.open || !bus.unref || !bus.getProperty || !bus.call || !bus.freeError) return std::nullopt;
  return bus;
}

}  // namespace

Result<int> AskRtkit() {
  const std::optional<SdBus> sd = LoadSdBus();
  if (!sd) return Result<int>::Failure("no D-Bus client library (libsystemd)");
  sd_bus* bus = nullptr;
  if (const int opened = sd->open(&bus); opened < 0)
    return Result<int>::Failure(std::string("no system bus: ") + std::strerror(-opened));
  sd_bus_error error = SD_BUS_ERROR_NULL;
  auto fail = [&](const std::string& what) {
    const std::string why = what + ": " + (error.message ? error.message : "refused");
    sd->freeError(&error);
    sd->unref(bus);
    return Result<int>::Failure(why);
  };
  std::int64_t rttimeMax = 0;
  if (sd->getProperty(bus, kRtkitName, kRtkitPath, kRtkitName, "RTTimeUSecMax", &error, 'x', &rttimeMax) < 0)
    return fail("rtkit");
  std::int32_t priorityMax = 0;
  if (sd->getProperty(bus, kRtkitName, kRtkitPath, kRtkitName, "MaxRealtimePriority", &error, 'i', &priorityMax) < 0)
    return fail("rtkit");
  const rlimit rttime{static_cast<rlim_t>(rttimeMax), static_cast<rlim_t>(rttimeMax)};
  if (setrlimit(RLIMIT_RTTIME, &rttime) != 0) return fail("RLIMIT_RTTIME");
  const int priority = std::min<int>(kRtkitPriority, priorityMax);
  const auto thread = static_cast<std::uint64_t>(syscall(SYS_gettid));
  if (sd->call(bus, kRtkitName, kRtkitPath, kRtkitName, "MakeThreadRealtime", &error, nullptr, "tu", thread,
               static_cast<std::uint32_t>(priority)) < 0)
    return fail("rtkit");
  sd->unref(bus);
  return priority;
}
