#include "sender/StreamPath.h"

#include <filesystem>

namespace fs = std::filesystem;

std::optional<int> DescriptorNamed(const std::string& path) {
  if (path == "-") return 1;
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return std::nullopt;
  const std::string name = absolute.lexically_normal().string();
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const std::string folder : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    if (!name.starts_with(folder)) continue;
    const std::string number = name.substr(folder.size());
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) continue;
    return std::stoi(number);
  }
  return std::nullopt;
}
