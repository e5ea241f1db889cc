#include <algorithm>
#include <array>

#include "sender/WireRun.h"

namespace {

using MakeRun = std::unique_ptr<WireRun> (*)(const SendRequest&, const std::vector<FramePulse>&, SendContext&);

// The sender's row for each way to the wire (chosen_port/WireKinds.h).
struct SenderRow {
  WireKind kind;
  MakeRun make;
};

constexpr std::array<SenderRow, 2> kSenderRuns{{
    {WireKind::ParallelPort, ParallelPortRun},
    {WireKind::UsbAdapter, UsbAdapterRun},
}};

}  // namespace

std::unique_ptr<WireRun> MakeWireRun(const SendRequest& request, const std::vector<FramePulse>& frame,
                                     SendContext& context) {
  const auto row = std::find_if(kSenderRuns.begin(), kSenderRuns.end(),
                                [&](const SenderRow& r) { return r.kind == request.port.kind; });
  return row == kSenderRuns.end() ? nullptr : row->make(request, frame, context);
}
