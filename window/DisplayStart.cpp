#include "window/DisplayStart.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "process/ExitStatus.h"
#include "process/Say.h"

namespace {

std::vector<std::string> held;  // Qt's messages until the start is known to work
QtMessageHandler previous = nullptr;

void HoldOrEnd(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    // Qt names no display where none is set.
    const QString said = message.trimmed();
    held.push_back((said.endsWith("display") ? QString("DISPLAY is not set") : said).toStdString());
    return;
  }
  // The first thing Qt said names the display it could not reach.
  const std::string reason = held.empty() ? message.trimmed().toStdString() : held.front();
  SayAs(kWindowProgram, std::cerr, "cannot open a graphical display (", reason,
        "); the window needs one: start it on a desktop, or under xvfb-run -a");
  std::_Exit(kExitNotSent);  // nothing is sent before the window exists
}

}  // namespace

DisplayStart::DisplayStart() { previous = qInstallMessageHandler(HoldOrEnd); }

DisplayStart::~DisplayStart() {
  qInstallMessageHandler(previous);
  for (const std::string& message : held) std::fprintf(stderr, "%s\n", message.c_str());
  held.clear();
}
