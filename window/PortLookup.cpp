#include "window/PortLookup.h"

#include <QMetaObject>
#include <utility>

#include "wires/WireKinds.h"

void PortLookup::Start(Found found) {
  if (looking_) return;
  Join();
  looking_ = true;
  worker_ = std::thread([this, found = std::move(found)] {
    std::vector<PortEntry> entries = PortEntries({reach_.surveyPorts(), reach_.listUsbAdapters()});
    QMetaObject::invokeMethod(
        &window_,
        [this, found, entries = std::move(entries)] {
          looking_ = false;
          found(entries);
        },
        Qt::QueuedConnection);
  });
}

void PortLookup::Join() {
  if (worker_.joinable()) worker_.join();
}
