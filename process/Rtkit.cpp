#include "process/Rtkit.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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

// The few calls of libsystemd's D-Bus client that rtkit needs, taken from
// the library at run time: a machine without it simply has no rtkit.
struct BusError {
  const char* name = nullptr;
  const char* message = nullptr;
  int needFree = 0;
};
struct SdBus {
  using Open = int (*)(void**);
  using Unref = void* (*)(void*);
  using GetProperty = int (*)(void*, const char*, const char*, const char*, const char*, BusError*, char, void*);
  using Call = int (*)(void*, const char*, const char*, const char*, const char*, BusError*, void**, const char*, ...);
  using FreeError = void (*)(BusError*);
  Open open = nullptr;
  Unref unref = nullptr;
  GetProperty getProperty = nullptr;
  Call call = nullptr;
  FreeError freeError = nullptr;
};

std::optional<SdBus> LoadSdBus() {
  void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  SdBus bus;
  bus.open = reinterpret_cast<SdBus::Open>(dlsym(library, "sd_bus_open_system"));
  bus.unref = reinterpret_cast<SdBus::Unref>(dlsym(library, "sd_bus_unref"));
  bus.getProperty = reinterpret_cast<SdBus::GetProperty>(dlsym(library, "sd_bus_get_property_trivial"));
  bus.call = reinterpret_cast<SdBus::Call>(dlsym(library, "sd_bus_call_method"));
  bus.freeError = reinterpret_cast<SdBus::FreeError>(dlsym(library, "sd_bus_error_free"));
  if (!bus.open || !bus.unref || !bus.getProperty || !bus.call || !bus.freeError) return std::nullopt;
  return bus;
}

}  // namespace

Result<int> AskRtkit() {
  const std::optional<SdBus> sd = LoadSdBus();
  if (!sd) return Result<int>::Failure("no D-Bus client library (libsystemd)");
  void* bus = nullptr;
  if (const int opened = sd->open(&bus); opened < 0)
    return Result<int>::Failure(std::string("no system bus: ") + std::strerror(-opened));
  BusError error;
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
