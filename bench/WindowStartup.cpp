// Start-to-shown time and peak memory of the window, against an empty Qt
// window built the same way. Run on a real display or under xvfb-run:
//   window_startup          the Tarvolin window
//   window_startup --empty  an empty QMainWindow
#include <sys/resource.h>
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "parallel_port/SystemPorts.h"
#include "window/ClassicLook.h"
#include "window/FontConfigWarmup.h"
#include "window/Unit1.h"

namespace {

// Reports once the window has been painted for the first time.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(std::chrono::steady_clock::time_point start) : start_(start) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() && !reported_) {
      reported_ = true;
      QTimer::singleShot(0, [this] {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("start_to_shown_ms %.1f\npeak_rss_kib %ld\n", ms, usage.ru_maxrss);
        QApplication::quit();
      });
    }
    return false;
  }

 private:
  std::chrono::steady_clock::time_point start_;
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const bool empty = argc > 1 && std::strcmp(argv[1], "--empty") == 0;
  SystemPorts ports;
  std::jthread fontConfigWarmup;
  if (!empty) {
    ports.MakeReady();
    fontConfigWarmup = StartFontConfigWarmup();
  }
  QApplication application(argc, argv);
  if (fontConfigWarmup.joinable()) fontConfigWarmup.join();
  FirstPaint firstPaint(start);
  application.installEventFilter(&firstPaint);
  BusyWaiter wait;
  SystemClock clock;
  std::unique_ptr<QMainWindow> window;
  if (empty) {
    window = std::make_unique<QMainWindow>();
    window->resize(581, 441);
  } else {
    UseClassicLook();
    window = std::make_unique<TForm1>(ports, wait, clock);
  }
  window->show();
  return QApplication::exec();
}
