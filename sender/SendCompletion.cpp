// Prints tarvolin-send's bash completion, made from its option table, for
// the package to install.
#include <cstdio>

#include "sender/BashCompletion.h"

int main() {
  const std::string script = SendBashCompletion();
  return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
