#pragma once

// Qt aborts when it cannot open a display, after a page of messages. While
// one of these lives (around the application object's creation), that ends
// instead with one line on standard error and status 1. Qt's messages from a
// start that works, and every one after it, go to standard error under the
// program's name, one line each, a message repeated right after itself
// once.
class DisplayStart {
 public:
  DisplayStart();
  ~DisplayStart();
  DisplayStart(const DisplayStart&) = delete;
  DisplayStart& operator=(const DisplayStart&) = delete;
};
