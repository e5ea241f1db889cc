#include "sender/SendRequest.h"

#include <algorithm>

#include "sender/StreamPath.h"

std::vector<const OutputRequest*> SendRequest::Outputs() const {
  std::vector<const OutputRequest*> named;
  for (const OutputRequest* output : {&trace, &vcd, &plot})
    if (!output->path.empty()) named.push_back(output);
  return named;
}

bool SendRequest::WritesStandardOutput() const {
  return OutputsToStandardOutput() || timing || kind == RunKind::Simulated;
}

bool SendRequest::OutputsToStandardOutput() const {
  const auto outputs = Outputs();
  return std::any_of(outputs.begin(), outputs.end(),
                     [](const OutputRequest* o) { return DescriptorNamed(o->path) == 1; });
}
