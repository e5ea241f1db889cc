#pragma once

#include <utility>

// Whether the caller runs on the program's main thread: the one that started
// the program, which runs the sender's command and the window's event loop.
bool OnMainThread();

// Ends the program with a message: a program-wide value was touched from
// another thread, where nothing orders the touch against the main thread's.
[[noreturn]] void TouchedOffMainThread();

// A program-wide value owned by the main thread: every read and write is
// checked to come from it, in every build, so a worker thread that touched
// it would stop the program at once rather than race. A worker is handed a
// copy, and its result is stored back on the main thread.
template <typename T>
class MainThreadOwned {
 public:
  constexpr explicit MainThreadOwned(T value) : value_(std::move(value)) {}
  MainThreadOwned(const MainThreadOwned&) = delete;
  MainThreadOwned& operator=(const MainThreadOwned&) = delete;

  MainThreadOwned& operator=(T value) {
    Own() = std::move(value);
    return *this;
  }
  operator const T&() const { return Own(); }  // NOLINT(google-explicit-constructor): reads as the value
  T& operator*() { return Own(); }
  const T& operator*() const { return Own(); }
  T* operator->() { return &Own(); }
  const T* operator->() const { return &Own(); }

 private:
  T& Own() {
    if (!OnMainThread()) TouchedOffMainThread();
    return value_;
  }
  const T& Own() const {
    if (!OnMainThread()) TouchedOffMainThread();
    return value_;
  }

  T value_;
};
