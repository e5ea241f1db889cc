#include "window/WindowNumber.h"

#include <QStandardPaths>
#include <QString>

namespace {

// More windows than this at once are numbered as the last.
constexpr int kMostNumbered = 16;

// The display the windows share, as a file name's part: windows on other
// displays never hide one another.
QString DisplayPart() {
  const char* const variable = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ? "WAYLAND_DISPLAY" : "DISPLAY";
  QString part = qEnvironmentVariable(variable);
  for (QChar& c : part)
    if (!c.isLetterOrNumber() || c.unicode() > 0x7f) c = '_';
  return part;
}

}  // namespace

WindowNumber::WindowNumber() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) return;
  const QString display = DisplayPart();
  for (int number = 1; number <= kMostNumbered; ++number) {
    auto lock = std::make_unique<QLockFile>(
        QString("%1/tarvolin-window%2-%3.lock").arg(folder, display.isEmpty() ? "" : "-" + display).arg(number));
    // A lock left by a window that died is taken over: its process is gone.
    if (lock->tryLock(0)) {
      lock_ = std::move(lock);
      number_ = number;
      return;
    }
  }
  number_ = kMostNumbered;
}
