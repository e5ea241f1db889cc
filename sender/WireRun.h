#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "programming/Frame.h"
#include "sender/RunOutputs.h"
#include "sender/SendContext.h"
#include "sender/SendRequest.h"

// A run on one kind of port: what differs between the ways to the wire.
// RunSend walks the same steps for every kind: open, play, hold the timing,
// put the outputs in place. Each step says its own failures.
class WireRun {
 public:
  virtual ~WireRun() = default;
  // Everything before the run that holds no port: the port found. An exit
  // status where the command ends there.
  virtual std::optional<int> Open(Recording& recording) = 0;
  // Opens the port and plays the frame, into the recording too; held is
  // called once the port is held, from when a stop signal asks the run to
  // stop rather than ending the program. An exit status where the run ended
  // short: stopped, or a write that failed.
  virtual std::optional<int> Play(Recording& recording, const std::function<void()>& held) = 0;
  // Holds a real or simulated run's timing; true when it was disturbed.
  virtual bool Disturbed(const Recording& recording) = 0;
};

// A parallel port: the machine's, or none in a dry or simulated run.
std::unique_ptr<WireRun> ParallelPortRun(const SendRequest& request, const std::vector<FramePulse>& frame,
                                         SendContext& context);
// A USB adapter's channel, playing the run as one MPSSE command stream.
std::unique_ptr<WireRun> UsbAdapterRun(const SendRequest& request, const std::vector<FramePulse>& frame,
                                       SendContext& context);

// How the sender makes a run on one kind of port.
using MakeWireRunOn = std::unique_ptr<WireRun> (*)(const SendRequest& request, const std::vector<FramePulse>& frame,
                                                   SendContext& context);
// Gives a way to the wire added with AddWireKind its run in the sender.
void AddSenderRun(WireKind kind, MakeWireRunOn make);

// The run on the kind of port the request names, from the sender's row for
// each way to the wire; null for a kind with no row, or a request whose
// port was never read, which sends nothing.
std::unique_ptr<WireRun> MakeWireRun(const SendRequest& request, const std::vector<FramePulse>& frame,
                                     SendContext& context);
