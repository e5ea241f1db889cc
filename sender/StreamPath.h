#pragma once

#include <optional>
#include <string>

// The descriptor a path names by the system's conventions: /dev/stdout (1),
// /dev/stderr (2), /dev/stdin (0), /dev/fd/N and /proc/self/fd/N; "-" is
// standard output. Such a path is that descriptor, whatever it points to,
// so it is written through and never replaced.
std::optional<int> DescriptorNamed(const std::string& path);
