#include "base/Capability.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

bool HoldsCapability(int capability) {
  // The C library has no call of its own for it without libcap.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}
