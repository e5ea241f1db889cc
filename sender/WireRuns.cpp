#include <algorithm>
#include <vector>

#include "sender/WireRun.h"
#include "wires/WireKinds.h"

namespace {

// The sender's row for each way to the wire (wires/WireKinds.h).
struct SenderRow {
  WireKind kind;
  MakeWireRunOn make;
};

std::vector<SenderRow>& SenderRuns() {
  static std::vector<SenderRow> rows{{&kParallelPortWire, ParallelPortRun}, {&kUsbAdapterWire, UsbAdapterRun}};
  return rows;
}

}  // namespace

void AddSenderRun(WireKind kind, MakeWireRunOn make) { SenderRuns().push_back({kind, make}); }

std::unique_ptr<WireRun> MakeWireRun(const SendRequest& request, const std::vector<FramePulse>& frame,
                                     SendContext& context) {
  const std::vector<SenderRow>& rows = SenderRuns();
  const auto row =
      std::find_if(rows.begin(), rows.end(), [&](const SenderRow& r) { return r.kind == request.port.kind; });
  return row == rows.end() ? nullptr : row->make(request, frame, context);
}
