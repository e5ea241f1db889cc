#include "sender/ProgressLine.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

namespace {
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
constexpr int kBarWidth = 30;
}  // namespace

ProgressLine::ProgressLine(const std::vector<FramePulse>& frame, const RunProgress& progress, std::ostream& out,
                           std::function<bool()> inForeground)
    : frame_(frame), progress_(progress), out_(out), inForeground_(std::move(inForeground)) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, &ttouBefore_);
  try {
    drawer_ = std::thread([this] { DrawUntilDone(); });
  } catch (const std::system_error& error) {
    failure_ = error.what();
  }
}

ProgressLine::~ProgressLine() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  if (drawer_.joinable()) drawer_.join();
  sigaction(SIGTTOU, &ttouBefore_, nullptr);
}

void ProgressLine::DrawUntilDone() {
  std::unique_lock<std::mutex> lock(mutex_);
  do {
    lock.unlock();
    Draw();
    lock.lock();
  } while (!wake_.wait_for(lock, kRedrawEvery, [this] { return done_; }));
  if (inForeground_()) out_ << "\r" << std::string(kBarWidth + 40, ' ') << "\r" << std::flush;
}

void ProgressLine::Draw() {
  if (!inForeground_()) return;
  const std::size_t pulseIndex = progress_.Reached();
  const double share = progress_.Share();
  const int filled = static_cast<int>(share * kBarWidth);
  const char* part = pulseIndex < frame_.size() ? frame_[pulseIndex].part : "closing";
  out_ << fmt::format("\r[{}{}] {:3}%  {:<12}", std::string(static_cast<std::size_t>(filled), '#'),
                      std::string(static_cast<std::size_t>(kBarWidth - filled), '.'), static_cast<int>(share * 100),
                      part)
       << std::flush;
}
