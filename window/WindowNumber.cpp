#include "window/WindowNumber.h"

#include <QStandardPaths>
#include <QString>

namespace {

// More windows than this at once are numbered as the last.
constexpr int kMostNumbered = 16;

}  // namespace

WindowNumber::WindowNumber() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) return;
  for (int number = 1; number <= kMostNumbered; ++number) {
    auto lock = std::make_unique<QLockFile>(QString("%1/tarvolin-window-%2.lock").arg(folder).arg(number));
    // A lock left by a window that died is taken over: its process is gone.
    if (lock->tryLock(0)) {
      lock_ = std::move(lock);
      number_ = number;
      return;
    }
  }
  number_ = kMostNumbered;
}
