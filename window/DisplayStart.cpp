#include "window/DisplayStart.h"

#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "base/Quoted.h"
#include "process/ExitStatus.h"
#include "process/Say.h"

namespace {

std::vector<std::string> held;  // Qt's messages until the start is known to work

constexpr char kNoDisplaySet[] = "DISPLAY is not set";
constexpr char kNoDisplayReached[] = "could not connect to display";

// What Qt said, fit for a terminal: the display it could not reach named
// from the environment, quoted, as a malformed name may hold anything; no
// control character of any other message reaches the terminal.
std::string Told(const QString& message) {
  const QString said = message.trimmed();
  if (said.startsWith("could not connect to display")) {
    const char* display = std::getenv("DISPLAY");
    if (!display || display[0] == '\0') return kNoDisplaySet;
    return std::string(kNoDisplayReached) + " " + Quoted(display, 100);
  }
  std::string text = said.toStdString();
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

void HoldOrEnd(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    held.push_back(Told(message));
    return;
  }
  // The reason is what Qt said of the display it could not reach, not
  // whatever it said first (under the C locale, a notice about the locale).
  std::string reason = held.empty() ? Told(message) : held.front();
  for (const std::string& said : held)
    if (said == kNoDisplaySet || said.starts_with(kNoDisplayReached)) {
      reason = said;
      break;
    }
  SayAs(kWindowProgram, std::cerr, "Cannot open a graphical display (", reason,
        "); the window needs one: start it on a desktop, or under xvfb-run -a.");
  std::_Exit(kExitNotSent);  // nothing is sent before the window exists
}

// The message said last: Qt says some word for word each time it looks
// (a missing XDG_RUNTIME_DIR, once for itself and once for the window's
// number), and a repeat right after itself tells the user nothing new.
std::mutex sayingHeld;
std::string saidLast;

void SayOnce(const std::string& text) {
  const std::lock_guard saying(sayingHeld);
  if (text == saidLast) return;
  saidLast = text;
  SayAs(kWindowProgram, std::cerr, text);
}

void SayUnderName(QtMsgType, const QMessageLogContext&, const QString& message) { SayOnce(Told(message)); }

}  // namespace

DisplayStart::DisplayStart() { qInstallMessageHandler(HoldOrEnd); }

DisplayStart::~DisplayStart() {
  // Qt's own words, under the program's name as every message, from here on too.
  for (const std::string& message : held) SayOnce(message);
  held.clear();
  qInstallMessageHandler(SayUnderName);
}
