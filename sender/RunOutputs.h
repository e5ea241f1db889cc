#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "programming/Frame.h"
#include "sender/OutputFile.h"
#include "sender/SendContext.h"
#include "sender/SendRequest.h"
#include "waveform/TraceEvent.h"

// Everything a run leaves behind: what was sent, and when.
struct Recording {
  explicit Recording(const std::vector<FramePulse>& runFrame) : frame(runFrame) {}

  const std::vector<FramePulse>& frame;  // the run's, built once
  std::string portLabel;                 // the port as the trace's heading names it
  Trace trace;
  std::vector<std::int64_t> stampsNs;
  // What the stamps are: the host's clock at each write; a USB adapter's
  // chip times, written beside each write; or none (a dry run on a parallel
  // port), its times the waits' iterations.
  enum class Stamps { HostTimes, ChipTimes, None } stamps = Stamps::HostTimes;
  std::size_t runStart = 0;  // index of the run's first write, after any port selection
};

// The files a run was asked for, made before it and put in place after it.
class Outputs {
 public:
  explicit Outputs(const SendRequest& request);
  // Every failure, one a line; empty when all are in place.
  std::vector<std::string> Put(const SendRequest& request, const Recording& recording, std::ostream& standardOut);

 private:
  std::vector<std::pair<const OutputRequest*, std::unique_ptr<OutputFile>>> files_;
};

// Puts every output in place after a run sent whole; the exit status.
int PutOutputs(Outputs& outputs, const SendRequest& request, const Recording& recording, bool disturbed,
               SendContext& context);
