// The window beyond its two port buttons: the Port menu, which lists every
// parallel port and FTDI adapter channel, and a run on an adapter, which is
// the sender's: the same stream, the same checks, the same stop.
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "BoxWatcher.h"
#include "FakeClock.h"
#include "FakePort.h"
#include "PortMenu.h"
#include "RunOracle.h"
#include "ScriptedLink.h"
#include "port/PortSelection.h"
#include "programming/ClockWaiter.h"
#include "programming/ProgrammingSettings.h"
#include "waveform/RecordingWaiter.h"
#include "window/ClassicLook.h"
#include "window/Unit1.h"
#include "wires/AdapterRun.h"

namespace {

UsbAdapter Adapter(std::uint16_t bcdDevice, const std::string& serial) {
  return {ChipOf(bcdDevice), serial, "/dev/bus/usb/001/002", {}, "bus 1 device 2", 1, 2};
}

PortState Parport(int number, std::int32_t address, const char* standsFor, bool usable, const char* state) {
  return {{number, address, "/dev/parport" + std::to_string(number), {address}, "PCSPP"}, standsFor, usable, state};
}

// The Port menu's items as the user reads them, greyed ones marked.
QStringList MenuItems(QMenu* menu) {
  QStringList items;
  for (const QAction* action : menu->actions()) items << (action->isEnabled() ? "" : "(grey) ") + action->text();
  return items;
}

}  // namespace

class WindowReachTest : public QObject {
  Q_OBJECT

  Trace trace, waits;
  FakePort port{trace};
  FakeClock clock{0};
  FakeCountedWaiter counted{clock};
  RecordingWaiter wait{waits, &counted};
  LinkScript script;
  PortSurvey survey;
  std::vector<UsbAdapter> adapters;
  std::atomic<bool> stopAsked{false};
  int realTimeAsked = 0;
  std::optional<ChosenAdapter> opened;  // the adapter channel a run opened last
  // A claim another program makes wait: the survey sleeps in it until the
  // gate opens (ten seconds at most, so a window that waits on it fails
  // rather than hangs).
  std::mutex gate;
  std::condition_variable gateOpened;
  bool claimHeld = false;
  std::atomic<bool> inClaim{false}, claimEnded{false};
  std::unique_ptr<TForm1> form;

  WindowReach Scripted() {
    WindowReach others;
    others.surveyPorts = [this] {
      std::unique_lock lock(gate);
      inClaim = true;
      gateOpened.wait_for(lock, std::chrono::seconds(10), [this] { return !claimHeld; });
      claimEnded = true;
      return survey;
    };
    others.listUsbAdapters = [this] { return adapters; };
    others.openMpsse = [this](const ChosenAdapter& chosen) -> MpsseLinkOpening {
      ++script.opened;
      opened = chosen;
      return std::unique_ptr<MpsseLink>(std::make_unique<ScriptedLink>(script));
    };
    others.takeRealTime = [this] {
      ++realTimeAsked;
      return Scheduling{};  // normal priority: nothing granted
    };
    return others;
  }
  // Opens the Port menu as a click would, and picks the item that starts so.
  void Choose(const QString& item) {
    QVERIFY(LookAtPorts(*form));
    for (QAction* action : form->Port1->actions())
      if (action->text().startsWith(item)) {
        action->trigger();
        return;
      }
    QFAIL(qPrintable("no item " + item + " in " + MenuItems(form->Port1).join(" | ")));
  }
  // Chooses clock pacing at ns an iteration, answering its dialog.
  void ChooseClock(double ns) { TypeInClockDialog(QString::number(ns)); }
  // Types text into the Clock dialog and takes it; where a box then says
  // why it is refused, takes its text and cancels the dialog asked again.
  QString TypeInClockDialog(const QString& typed) {
    QString boxText;
    int dialogs = 0;
    QTimer answer;
    answer.setInterval(5);
    connect(&answer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* dialog = qobject_cast<QInputDialog*>(modal)) {
        if (dialogs++ == 0) {
          dialog->setTextValue(typed);
          dialog->accept();
        } else {
          dialog->reject();
        }
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxText = box->text();
        box->accept();
      }
    });
    answer.start();
    form->Clock1->trigger();
    return boxText;
  }
  void Program() {
    form->Button1Click();
    QTRY_VERIFY(!form->Busy());
  }
  static TProgrammingSettings Shown() {
    TProgrammingSettings s;
    s.Weekday = 1, s.DayOfMonth = 1, s.Month = 1, s.Year = 2000;
    return s;
  }

 private slots:
  void init() {
    ProgrammingSettings = TProgrammingSettings{};
    PortBase = kLpt1Base;
    trace.clear();
    waits.clear();
    script = LinkScript{};
    port.access = PortAccess::Ready();
    stopAsked = false;
    realTimeAsked = 0;
    opened.reset();
    claimHeld = false;
    inClaim = claimEnded = false;
    clock.onLook = nullptr;
    survey = {{Parport(0, 0x378, "LPT1", true, "usable"), Parport(2, 0xd010, "", true, "usable")}, {}};
    adapters = {Adapter(0x0900, "H1")};
    form = std::make_unique<TForm1>(
        port, wait, clock, [this] { return stopAsked.load(); }, Scripted());
    form->show();
  }
  void cleanup() {
    QTRY_VERIFY(!form->Busy());
    form.reset();
  }

  // Every port and channel, as `tarvolin-send ports` shows them, looked for
  // anew each time the menu opens; one that cannot be used is greyed with
  // its reason.
  void theMenuListsEveryPortAndChannelAnewEachTime() {
    survey.ports[1] = Parport(2, 0xd010, "", false, "not usable: held by another program: cupsd (pid 812)");
    adapters = {};
    QVERIFY(LookAtPorts(*form));
    QCOMPARE(MenuItems(form->Port1),
             (QStringList{"parport0 at 0x378 (LPT1)",
                          "(grey) parport2 at 0xd010 \u2013 not usable: held by another program: cupsd (pid 812)"}));
    adapters = {Adapter(0x0700, "D1"), Adapter(0x0600, "R1")};
    QVERIFY(LookAtPorts(*form));
    QCOMPARE(MenuItems(form->Port1).mid(2),
             (QStringList{"usb:D1:A (FT2232H channel A)", "usb:D1:B (FT2232H channel B)",
                          "(grey) usb:R1 (FT232R) \u2013 not usable: it has no MPSSE, and FTDI documents inconsistent "
                          "pulse widths for its bit-bang mode"}));
    survey = {};
    adapters = {};
    QVERIFY(LookAtPorts(*form));
    QCOMPARE(MenuItems(form->Port1), QStringList{"(grey) No parallel port or USB adapter found"});
  }

  // A USB-to-parallel cable (a port with no I/O address) is greyed, saying
  // why no run can go to it, whether or not its device file opens.
  void aUsbCableIsGreyedSayingWhy() {
    survey = {{{{1, std::nullopt, "/dev/parport1", {}, "PCSPP"}, "", true, "usable"}}, {}};
    adapters = {};
    QVERIFY(LookAtPorts(*form));
    QStringList words;
    for (const QAction* action : form->Port1->actions()) {
      QVERIFY(!action->isEnabled());
      words << action->text().split(' ', Qt::SkipEmptyParts);
    }
    QCOMPARE(words.join(' '),
             QString("parport1 \u2013 not usable: it has no I/O address: most likely a USB-to-parallel cable "
                     "(a USS720, say), whose writes return before the cable sends them, so no program can know the "
                     "timing the device saw"));
  }

  // A reason too long for the screen goes on in grey lines below its item,
  // each within the screen, none of it lost.
  void aLongItemWrapsWithinTheScreen() {
    QString holders;
    for (int pid = 800; pid < 840; ++pid) holders += QString(", cupsd (pid %1)").arg(pid);
    const std::string state = "not usable: held by another program: lp" + holders.toStdString();
    survey = {{Parport(2, 0xd010, "", false, state.c_str())}, {}};
    adapters = {};
    QVERIFY(LookAtPorts(*form));
    const QList<QAction*> items = form->Port1->actions();
    QVERIFY(items.size() > 2);
    QStringList words;
    for (const QAction* action : items) {
      QVERIFY(!action->isEnabled());
      QVERIFY(form->Port1->fontMetrics().horizontalAdvance(action->text()) <
              form->screen()->availableGeometry().width());
      words << action->text().split(' ', Qt::SkipEmptyParts);
    }
    QCOMPARE(words.join(' '), "parport2 at 0xd010 \u2013 " + QString::fromStdString(state));
  }

  // A name from outside shows its line break as a mark, in the menu and in
  // the title, never cut there.
  void aNameFromOutsideStaysOnOneLine() {
    adapters = {Adapter(0x0900, "H1\nX")};
    Choose("usb:H1\\x0aX (FT232H)");
    QCOMPARE(form->windowTitle(), QString("Tarvolin (usb:H1\\x0aX)"));
  }

  // Two FT2232Hs without a serial (no EEPROM) are told apart by their places
  // on the bus, each channel its own item, and a run goes to the one chosen.
  void adaptersWithoutASerialAreToldApart() {
    UsbAdapter first = Adapter(0x0700, ""), second = Adapter(0x0700, "");
    second.address = 3;
    adapters = {first, second};
    survey = {};
    QVERIFY(LookAtPorts(*form));
    QCOMPARE(MenuItems(form->Port1), (QStringList{"usb@1.2:A (FT2232H channel A)", "usb@1.2:B (FT2232H channel B)",
                                                  "usb@1.3:A (FT2232H channel A)", "usb@1.3:B (FT2232H channel B)"}));
    Choose("usb@1.3:B");
    Program();
    QVERIFY(opened.has_value());
    QCOMPARE(int{opened->adapter.address}, 3);
    QCOMPARE(opened->channel, 'B');
  }

  // A claim that waits for another program never waits on the window's
  // thread: the menu says it is looking, the window goes on answering, and
  // the ports come when the claim ends.
  void theMenuLooksWithoutFreezingTheWindow() {
    {
      const std::lock_guard lock(gate);
      claimHeld = true;
    }
    form->Port1Show();
    QTRY_VERIFY(inClaim);
    QVERIFY(!claimEnded);
    QCOMPARE(MenuItems(form->Port1), QStringList{"(grey) Looking for ports\u2026"});
    bool answered = false;
    QTimer::singleShot(0, form.get(), [&answered] { answered = true; });
    QTRY_VERIFY(answered);
    form->Port1Show();  // opened again meanwhile: still the one look
    QVERIFY(!claimEnded);
    {
      const std::lock_guard lock(gate);
      claimHeld = false;
    }
    gateOpened.notify_all();
    QTRY_COMPARE(MenuItems(form->Port1),
                 (QStringList{"parport0 at 0x378 (LPT1)", "parport2 at 0xd010", "usb:H1 (FT232H)"}));
  }

  // The adapter gets the frame's levels as one stream, exactly the one the
  // sender builds for the same settings, and no parallel port gets a byte.
  void anAdapterChosenGetsTheSendersStream() {
    Choose("usb:H1");
    QCOMPARE(form->windowTitle(), QString("Tarvolin (usb:H1)"));
    QVERIFY(!form->RadioButton11->isChecked() && !form->RadioButton12->isChecked());
    BoxWatcher boxes;
    Program();
    std::vector<std::uint8_t> expected;
    for (const TraceEvent& event : ExpectedRun(Shown(), 0))
      if (event.kind == TraceEvent::Kind::Write) expected.push_back(static_cast<std::uint8_t>(event.value));
    QCOMPARE(LevelsOnChip(script.stream), expected);
    AdapterStream senders(kReferencePicosecondsPerIteration);
    QVERIFY(BuildAdapterStream(BuildFrame(Shown()), kStartDelayFactor, senders).ok());
    QCOMPARE(script.stream, senders.stream.Bytes());
    QVERIFY(trace.empty());
    QVERIFY(script.abandoned.empty());
    QCOMPARE(boxes.Seen().size(), std::size_t{0});
    QCOMPARE(form->windowTitle(), QString("Tarvolin (usb:H1)"));
  }

  // The sender's checks, in the window's boxes: status 4's cases warn,
  // status 1's are errors; a failure tries the closing level once.
  void anAdaptersRunIsCheckedAsTheSendersIs_data() {
    QTest::addColumn<int>("then");
    QTest::addColumn<int>("readBack");
    QTest::addColumn<double>("elapsedPercent");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("abandoned");
    const int none = QMessageBox::NoIcon, warning = QMessageBox::Warning, error = QMessageBox::Critical;
    const int readBack = int(LinkScript::Then::ReadBack), unplug = int(LinkScript::Then::Unplug);
    QTest::newRow("on time") << readBack << 0 << 100.5 << none << ""
                             << "";
    QTest::newRow("the chip ran short") << readBack << 0 << 115.0 << warning << "The run's timing was disturbed"
                                        << "";
    QTest::newRow("too soon") << readBack << 0 << 80.0 << warning << "The run's timing was disturbed"
                              << "";
    QTest::newRow("a line held") << readBack << 1 << 100.0 << error << "usb:H1 read back 0x01"
                                 << "";
    QTest::newRow("unplugged") << unplug << 0 << 100.0 << error << "failed mid-run"
                               << "0x00";
  }
  void anAdaptersRunIsCheckedAsTheSendersIs() {
    QFETCH(int, then);
    QFETCH(int, readBack);
    QFETCH(double, elapsedPercent);
    QFETCH(int, icon);
    QFETCH(QString, says);
    QFETCH(QString, abandoned);
    script.then = LinkScript::Then(then);
    script.readBack = static_cast<std::uint8_t>(readBack);
    script.elapsedPercent = elapsedPercent;
    Choose("usb:H1");
    BoxWatcher boxes;
    Program();
    if (icon == QMessageBox::NoIcon) {
      QTest::qWait(50);
      QCOMPARE(boxes.Seen().size(), std::size_t{0});
    } else {
      QTRY_COMPARE(boxes.Seen().size(), std::size_t{1});
      QCOMPARE(int(boxes.Seen()[0].icon), icon);
      QVERIFY2(boxes.Seen()[0].text.contains(says), qPrintable(boxes.Seen()[0].text));
    }
    QStringList levels;
    for (const auto& set : script.abandoned)
      for (const std::uint8_t level : set) levels << QString("0x%1").arg(level, 2, 16, QChar('0'));
    QCOMPARE(levels.join(' '), abandoned);
  }

  // A stop (the way out of the program) cancels the queued stream, then
  // rest, then the closing level, with no box.
  void aStopEndsAtRestThenClosing() {
    script.then = LinkScript::Then::Stopped;
    script.whilePlaying = [this](const std::function<bool()>&) { stopAsked = true; };
    Choose("usb:H1");
    BoxWatcher boxes;
    Program();
    QVERIFY(script.stopSeen);
    QCOMPARE(script.abandoned, (std::vector<std::vector<std::uint8_t>>{{0xFF, 0x00}}));
    QTest::qWait(50);
    QCOMPARE(boxes.Seen().size(), std::size_t{0});
  }

  // LPT_1 chosen again works as designed: its select level goes out, and the
  // next run goes to 0x378, not to the adapter.
  void lpt1AgainAfterAnAdapterIsLpt1AsDesigned() {
    Choose("usb:H1");
    form->RadioButton11->click();
    QTRY_VERIFY(!form->Busy());
    QCOMPARE(form->windowTitle(), QString("Tarvolin"));
    QCOMPARE(trace, (Trace{TraceEvent::Write(kLpt1Base, 0xF8)}));
    Program();
    QVERIFY(script.stream.empty());
    QCOMPARE(trace.size(), std::size_t{1 + 63});
    QCOMPARE(trace.back(), TraceEvent::Write(kLpt1Base, 0x00));
  }

  // Another parallel port gets the run alone, without the select level, as
  // the sender's --port by address does.
  void anotherParallelPortGetsTheRunAlone_data() {
    QTest::addColumn<bool>("lpt2Failed");
    QTest::newRow("chosen at start") << false;
    // LPT2's select level is owed to LPT2 alone, never to the port chosen next.
    QTest::newRow("after LPT2's select level failed") << true;
  }
  void anotherParallelPortGetsTheRunAlone() {
    QFETCH(bool, lpt2Failed);
    if (lpt2Failed) {
      port.failAt = kLpt2Base;
      BoxWatcher boxes;
      form->RadioButton12->click();
      QTRY_COMPARE(boxes.Seen().size(), std::size_t{1});
      QTRY_VERIFY(!form->Busy());
      port.failAt = -1;
    }
    Choose("parport2 at 0xd010");
    QCOMPARE(form->windowTitle(), QString("Tarvolin (parport2 at 0xd010)"));
    QCOMPARE(PortBase, 0xd010);
    Program();
    QCOMPARE(trace.size(), std::size_t{63});
    QCOMPARE(trace.front(), TraceEvent::Write(0xd010, 0xFB));
  }

  // Where LPT1 cannot be used and an adapter can, the error box says which
  // menu item chooses it.
  void anInaccessibleLptNamesTheAdapter() {
    port.access = PortAccess::Refused("no such port");
    BoxWatcher boxes;
    Program();
    QTRY_COMPARE(boxes.Seen().size(), std::size_t{1});
    QCOMPARE(boxes.Seen()[0].text,
             QString("LPT1 (0x378) is not accessible: no such port. Nothing was sent. A USB adapter is plugged in; "
                     "to program the device through it, choose FT232H: Port > usb:H1."));
  }

  // Clock pacing spends the same run as time on the clock, asking for
  // real-time priority once a run; normal priority is said once a session.
  // Counted loops are the start, and can be chosen again.
  void clockPacingSpendsTheRunAsTime() {
    QVERIFY(form->Counted1->isChecked());
    QCOMPARE(form->Clock1->text(), QString("Clock, 2.0 ns an iteration..."));
    ChooseClock(0.5);
    QVERIFY(form->Clock1->isChecked());
    QCOMPARE(form->Clock1->text(), QString("Clock, 0.5 ns an iteration..."));
    BoxWatcher boxes;
    Program();
    QTRY_COMPARE(boxes.Seen().size(), std::size_t{1});
    QCOMPARE(boxes.Seen()[0].icon, QMessageBox::Information);
    QVERIFY2(boxes.Seen()[0].text.startsWith("The run was paced by the clock at normal priority") &&
                 boxes.Seen()[0].text.endsWith("rtkit."),
             qPrintable(boxes.Seen()[0].text));
    QVERIFY(waits.empty());  // no counted loop
    QVERIFY(!clock.sleeps.empty());
    QCOMPARE(trace.size(), std::size_t{63});
    Program();
    QTest::qWait(50);
    QCOMPARE(boxes.Seen().size(), std::size_t{1});
    QCOMPARE(realTimeAsked, 2);
    form->Counted1->trigger();
    Program();
    QVERIFY(!waits.empty());
    QCOMPARE(realTimeAsked, 2);
  }

  // A stop under clock pacing cuts the phase in progress: the run ends at
  // rest, held for the frame's shortest rest (1 500 000 iterations of 2 ns
  // at delay 20, 60 ms), then closing, long before its end.
  void aStopUnderClockPacingEndsThePhaseAtOnce() {
    ChooseClock(2.0);
    const std::int64_t start = clock.Peek();
    clock.onLook = [this, start](std::int64_t now) {
      if (now - start > 2'000'000'000) stopAsked = true;  // 2 s into a run of about 21
    };
    BoxWatcher boxes;
    Program();
    QVERIFY(trace.size() < 63);
    QCOMPARE(trace[trace.size() - 2], TraceEvent::Write(kLpt1Base, 0xFF));
    QCOMPARE(trace.back(), TraceEvent::Write(kLpt1Base, 0x00));
    // Seen within one look of the clock, 10 ms at most, then held.
    constexpr std::int64_t kHoldNs = 60'000'000;
    QVERIFY2(clock.Peek() - start >= 2'000'000'000 + kHoldNs, qPrintable(QString::number(clock.Peek() - start)));
    QVERIFY2(clock.Peek() - start < 2'020'000'000 + kHoldNs, qPrintable(QString::number(clock.Peek() - start)));
  }

  // The dialog reads what was typed as the sender reads --iteration-ns, in
  // every locale: a text that is no time in range is refused whole, with the
  // range, and the pacing stays as it was; never another number.
  void theClockDialogTakesWhatWasTypedOrSaysWhy_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("menu");  // the Pacing menu's clock item after it
    QTest::addColumn<QString>("box");   // the error box's text, if any
    QTest::addColumn<QString>("language");
    const QString kept = "Clock, 2.0 ns an iteration...";
    QTest::newRow("a decimal") << "0.5"
                               << "Clock, 0.5 ns an iteration..."
                               << ""
                               << "C";
    QTest::newRow("an exponent") << "1e1"
                                 << "Clock, 10.0 ns an iteration..."
                                 << ""
                                 << "C";
    QTest::newRow("leading spaces") << "  2.345"
                                    << "Clock, 2.345 ns an iteration..."
                                    << ""
                                    << "C";
    QTest::newRow("a decimal comma") << "0,5" << kept
                                     << "'0,5' is no time from 0.05 to 100 nanoseconds; give a decimal such as 2.0 "
                                        "(the reference PC's)"
                                     << "C";
    QTest::newRow("negative") << "-1" << kept
                              << "'-1' is no time from 0.05 to 100 nanoseconds; give a decimal such "
                                 "as 2.0 (the reference PC's)"
                              << "C";
    QTest::newRow("below the range") << "0.049" << kept
                                     << "'0.049' is no time from 0.05 to 100 nanoseconds; give a decimal such as 2.0 "
                                        "(the reference PC's)"
                                     << "C";
    QTest::newRow("thousands") << "1,234.5" << kept
                               << "'1,234.5' is no time from 0.05 to 100 nanoseconds; give a decimal such as 2.0 "
                                  "(the reference PC's)"
                               << "C";
    // The user's own decimal sign is taken too, where the text has no point.
    QTest::newRow("a decimal comma in German") << "0,5"
                                               << "Clock, 0.5 ns an iteration..."
                                               << ""
                                               << "de_DE";
    QTest::newRow("a point in German") << "2.5"
                                       << "Clock, 2.5 ns an iteration..."
                                       << ""
                                       << "de_DE";
    QTest::newRow("German thousands") << "1.234,5" << kept
                                      << "'1.234,5' is no time from 0.05 to 100 nanoseconds; give a decimal such as "
                                         "2.0 (the reference PC's)"
                                      << "de_DE";
    QTest::newRow("finer than a picosecond") << "0.0505" << kept
                                             << "'0.0505' is finer than a picosecond; give at most three decimals, "
                                                "such as 0.051"
                                             << "C";
  }

  void theClockDialogTakesWhatWasTypedOrSaysWhy() {
    QFETCH(QString, typed);
    QFETCH(QString, menu);
    QFETCH(QString, box);
    QFETCH(QString, language);
    QLocale::setDefault(QLocale(language));
    const QString boxText = TypeInClockDialog(typed);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(boxText, box);
    QCOMPARE(form->Clock1->text(), menu);
    QCOMPARE(form->Clock1->isChecked(), box.isEmpty());
  }

  // A dialog cancelled leaves the pacing as it was.
  void aCancelledDialogKeepsThePacing() {
    QTimer::singleShot(0, [] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      dialog->reject();
    });
    form->Clock1->trigger();
    QVERIFY(form->Counted1->isChecked());
    QVERIFY(!form->Clock1->isChecked());
  }
};

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  UseClassicLook();
  WindowReachTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WindowReachTest.moc"
