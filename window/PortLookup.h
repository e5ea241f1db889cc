#pragma once

#include <QObject>
#include <functional>
#include <thread>
#include <vector>

#include "base/MainThreadOwned.h"
#include "window/WindowWork.h"
#include "wires/PortEntries.h"

// The Port menu's look at every port and adapter, off the window's thread:
// a claim there may wait for another program, and the window must keep
// answering meanwhile. One look at a time; its entries come back on the
// window's thread.
class PortLookup {
 public:
  using Found = std::function<void(const std::vector<PortEntry>& entries)>;

  PortLookup(QObject& window, const WindowReach& reach) : window_(window), reach_(reach) {}
  ~PortLookup() { Join(); }
  PortLookup(const PortLookup&) = delete;
  PortLookup& operator=(const PortLookup&) = delete;

  // Starts a look, unless one is under way (whose entries then serve);
  // found gets them on the window's thread.
  void Start(Found found);
  bool Looking() const { return looking_; }

  // Waits for a look under way, where there is one.
  void Join();

 private:
  QObject& window_;
  const WindowReach& reach_;
  std::thread worker_;
  MainThreadOwned<bool> looking_{false};
};
