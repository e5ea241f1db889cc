#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "BoxWatcher.h"
#include "FakeClock.h"
#include "FakePort.h"
#include "MessageVoice.h"
#include "RunOracle.h"
#include "port/PortSelection.h"
#include "process/Say.h"
#include "programming/ProgrammingSettings.h"
#include "waveform/RecordingPort.h"
#include "waveform/RecordingWaiter.h"
#include "window/ClassicLook.h"
#include "window/JpegImage.h"
#include "window/JpegPicture.h"
#include "window/ScreenPlace.h"
#include "window/SpinField.h"
#include "window/Unit1.h"
#include "window/WindowNumber.h"

namespace {

// Records waits and spends them on a fake clock, 2 ns an iteration, the
// wait with the index set by StallAt that much longer; when closed, holds
// the run at its first wait (or at the given one, counting from 1) until
// opened.
class GateWaiter final : public Waiter {
 public:
  GateWaiter(Trace& trace, FakeClock& clock) : trace_(trace), clock_(clock) { StallAt(-1, 0); }
  void StallAt(int wait, std::int64_t ns) { spend_.emplace(clock_, wait, ns); }
  // Loops at another PC's pace than the reference PC's 2 ns.
  void Pace(std::int64_t psPerIteration) { spend_.emplace(clock_, -1, 0, psPerIteration); }
  void Close(int fromWait = 1) {
    open_ = false;
    holdFrom_ = fromWait;
    waits_ = 0;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool Holding() {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  void Wait(std::int32_t iterations) override {
    std::unique_lock lock(mutex_);
    if (++waits_ >= holdFrom_) {
      holding_ = !open_;
      opened_.wait(lock, [this] { return open_; });
    }
    holding_ = false;
    trace_.push_back(TraceEvent::Wait(iterations));
    spend_->Wait(iterations);
  }

 private:
  Trace& trace_;
  FakeClock& clock_;
  // Optional so that StallAt can replace the whole waiter with one that has another stall.
  std::optional<FakeCountedWaiter> spend_;
  // Guards what the test's thread and the run's thread share while a run is on: open_ and
  // holding_.
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = true;
  bool holding_ = false;
  int holdFrom_ = 1;
  int waits_ = 0;
};

// Every caption of the window by control, and the width and height in device
// pixels that its text's ink takes, drawn in the control's own font on a
// surface of the screen's pixel ratio, as the window draws it.
std::map<QString, QSize> CaptionInkSizes(const TForm1& form) {
  // Keyed by object name, so that sizes measured in another process at another scale can be
  // matched control by control.
  std::map<QString, QSize> sizes;
  const qreal ratio = form.devicePixelRatioF();
  auto measure = [&](const QWidget* widget, const QString& caption) {
    // Ten logical pixels are left free on either side of the text, and the baseline lies at 30 of
    // 40, so slanted or overhanging letters are not cut off and measured too small.
    const QSize logical(QFontMetrics(widget->font()).horizontalAdvance(caption) + 20, 40);
    // The image is made in device pixels and then told its ratio, so the drawing below stays in
    // logical units: at ratio 2 a surface of 100 x 40 has 200 x 80 pixels.
    QImage image(logical * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setFont(widget->font());
      painter.setPen(Qt::black);
      painter.drawText(QPointF(10, 30), caption);
    }
    QRect ink;
    // Grows a rectangle over the pixels that carry ink. Alpha of 64 or less counts as the faint
    // edge of smoothed letters, which would make the size differ by chance.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) > 64) ink |= QRect(x, y, 1, 1);
    sizes[widget->objectName()] = ink.size();
  };
  for (const QLabel* label : form.findChildren<QLabel*>()) measure(label, label->text());
  // Buttons without a caption have no ink to compare. The spaces at a caption's ends are dropped,
  // as in "E x i t ", since they leave no ink either.
  for (const QAbstractButton* button : form.findChildren<QAbstractButton*>())
    if (!button->text().isEmpty()) measure(button, button->text().simplified());
  for (const QGroupBox* box : form.findChildren<QGroupBox*>()) measure(box, box->title());
  return sizes;
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

  Trace trace;
  // Shares its trace with the waiter below, so writes and waits lie in the order in which the run
  // made them.
  RecordingPort port{trace};
  FakeClock clock{0};
  // For tests that build a second window with a waiter of their own: it spends that window's waits
  // on the same fake clock.
  FakeCountedWaiter counted{clock};
  GateWaiter waiter{trace, clock};
  std::unique_ptr<TForm1> form;

  // The list must have eight texts, in the order the parameter's name gives. Day stands fourth
  // here but comes first in Settings(): {"15", "6", "2011", "3", ...} goes with Settings(3, 15, 6,
  // 2011, ...). The text is set straight on the line edit, past the key filter, so texts that
  // could not be typed can be tried.
  void SetFields(const QStringList& giornoMeseAnnoDayOreMinutiKey1Key2) {
    SpinField* fields[] = {form->Giorno, form->Mese,   form->Anno, form->Day,
                           form->Ore,    form->Minuti, form->KEY1, form->KEY2};
    for (int i = 0; i < 8; ++i) fields[i]->findChild<QLineEdit*>()->setText(giornoMeseAnnoDayOreMinutiKey1Key2[i]);
  }
  // Clicks the button as a user does and waits out the run. Tests that call Button1Click() instead
  // go straight to the handler.
  void Program() {
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QTRY_VERIFY(!form->Busy());
  }
  // A click that may start a port change, waited out: input meanwhile is dropped.
  void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(!form->Busy());
  }
  // The control that has the focus, by name.
  static QString FocusName() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString("(none)");
  }
  // Sends the key to whichever control has the focus now, then waits, because an arrow among the
  // port buttons starts a port change, and a key sent during it would be dropped.
  void PressOnFocus(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    QTRY_VERIFY(!form->Busy());
  }
  // What each group shows, the codes behind them and the port: one line, so
  // a table of steps can state it.
  QString Shown() const {
    // Joins the names of the checked buttons with a plus. Two checked in one group would read
    // "LPT_1+LPT_2" and fail the comparison, and none reads "-".
    auto selected = [](std::initializer_list<QRadioButton*> group) {
      QStringList names;
      for (QRadioButton* b : group)
        if (b->isChecked()) names << b->text();
      return names.isEmpty() ? QString("-") : names.join('+');
    };
    // At the start the line reads "key - (0) | reset - (0) | relay - (0) | port LPT_1 (0x378)".
    // The names come from the buttons and the numbers from the stored settings, so a handler that
    // did not run shows as a mismatch between the two.
    return QString("key %1 (%2) | reset %3 (%4) | relay %5 (%6) | port %7 (0x%8)")
        .arg(selected(
            {form->RadioButton1, form->RadioButton3, form->RadioButton4, form->RadioButton5, form->RadioButton2}))
        .arg(ProgrammingSettings->KeyMode)
        .arg(selected({form->RadioButton7, form->RadioButton8}))
        .arg(ProgrammingSettings->ResetMode)
        .arg(selected({form->RadioButton9, form->RadioButton10}))
        .arg(ProgrammingSettings->RelayMode)
        .arg(selected({form->RadioButton11, form->RadioButton12}))
        .arg(PortBase, 0, 16);
  }
  // Takes what is in the trace as writes, so use it where no run has added waits. A select level
  // to LPT2 reads "0x278:0xf8".
  QString Writes() const {
    QStringList writes;
    for (const TraceEvent& event : trace) writes << QString("0x%1:0x%2").arg(event.port, 0, 16).arg(event.value, 0, 16);
    return writes.join(' ');
  }

 private slots:
  // Settings and port base outlive a window, so they are set back before the new one is built and
  // reads them. The gate is opened and the stall cleared in case an earlier test left them
  // otherwise.
  void init() {
    ProgrammingSettings = TProgrammingSettings{};
    PortBase = kLpt1Base;
    trace.clear();
    waiter.Open();
    waiter.StallAt(-1, 0);
    form = std::make_unique<TForm1>(port, waiter, clock);
    form->show();
    form->activateWindow();
    // Focus and key tests need the active window: without it no control has the focus.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }
  void cleanup() {
    // Opened first: a test that failed in the middle of a held run would otherwise leave the run
    // waiting here, and the window never done.
    waiter.Open();
    QTRY_VERIFY(!form->Busy());
    form.reset();
    // The busy cursor belongs to the whole application, so one left behind would outlast the
    // window that set it.
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // Every control of the window, one row each, as the layout puts it.
  void controlsStandAsLaidOut_data() {
    // A row's name is the control's object name, by which the test finds it. Places are relative
    // to the parent, so the buttons within a group box count from that box's corner.
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("font");  // "T13", "T11" or "window"
    QTest::addColumn<QColor>("ink");
    QTest::addColumn<QColor>("paper");   // checked where the layout names one
    QTest::addColumn<QString>("range");  // "min..max start" for fields and the track bar
    // An invalid colour, which tells the test that the layout names no background for the control.
    const QColor grey(128, 128, 128), black(0, 0, 0), none;
    auto row = [](const char* name, const char* parent, const char* type, QRect place, const QString& text,
                  const char* font, QColor ink, QColor paper = {}, const char* range = "") {
      QTest::newRow(name) << QString(parent) << QString(type) << place << text << QString(font) << ink << paper
                          << QString(range);
    };
    const char* c = "client";
    row("Label6", c, "QLabel", {232, 40, 29, 16}, "Day ", "T13", grey);
    row("Label14", c, "QLabel", {232, 56, 77, 13}, "Lun.1 - Dom.7", "T11", grey);
    row("Label1", c, "QLabel", {232, 88, 41, 16}, "Giorno", "T13", grey, QColor(212, 208, 200));
    row("Label2", c, "QLabel", {232, 136, 34, 16}, "Mese", "T13", grey);
    row("Label3", c, "QLabel", {232, 184, 34, 16}, "Anno", "T13", grey);
    row("Label8", c, "QLabel", {352, 32, 214, 13}, "Tarvolin programmer - clock, relay, key", "T11", grey);
    row("Label12", c, "QLabel", {320, 304, 45, 16}, "KEY 1 :", "T13", grey);
    row("Label13", c, "QLabel", {320, 344, 45, 16}, "KEY 2 :", "T13", grey);
    row("Label4", c, "QLabel", {432, 304, 75, 16}, "Time - Ore :", "T13", grey);
    row("Label5", c, "QLabel", {456, 344, 48, 16}, "Minuti :", "T13", grey);
    row("Label11", c, "QLabel", {224, 352, 77, 16}, "CPU  Delay :", "T13", grey);
    row("Label10", c, "QLabel", {152, 328, 21, 13}, "-100", "window", black);
    row("Label7", c, "QLabel", {224, 328, 6, 13}, "0", "window", black);
    row("Label9", c, "QLabel", {280, 328, 18, 13}, "100", "window", black);
    row("Day", c, "SpinField", {160, 40, 57, 22}, "1", "window", black, none, "1..7 1");
    row("Giorno", c, "SpinField", {160, 88, 57, 22}, "1", "window", black, none, "1..31 1");
    row("Mese", c, "SpinField", {160, 136, 57, 22}, "1", "window", black, none, "1..12 1");
    row("Anno", c, "SpinField", {160, 184, 57, 22}, "2000", "window", black, none, "2000..2020 2000");
    row("Ore", c, "SpinField", {512, 304, 57, 22}, "0", "window", black, none, "0..23 0");
    row("Minuti", c, "SpinField", {512, 344, 57, 22}, "0", "window", black, none, "0..59 0");
    row("KEY1", c, "SpinField", {376, 304, 49, 22}, "0", "window", black, none, "0..9 0");
    row("KEY2", c, "SpinField", {376, 344, 49, 22}, "0", "window", black, none, "0..9 0");
    row("Button1", c, "QPushButton", {8, 296, 65, 49}, "Program", "window", black);
    row("Button2", c, "QPushButton", {80, 296, 65, 49}, "E x i t ", "window", black);
    // The track bar runs from 10 to 30, while the labels below it are fixed texts that say -100, 0
    // and 100.
    row("Delay", c, "QSlider", {152, 296, 150, 33}, "", "window", black, none, "10..30 20");
    row("GroupBox1", c, "QGroupBox", {352, 64, 217, 73}, "Option - Reset", "window", black, QColor(192, 220, 192));
    row("RadioButton7", "GroupBox1", "QRadioButton", {8, 24, 113, 17}, "Reset Manuale", "window", black);
    row("RadioButton8", "GroupBox1", "QRadioButton", {8, 48, 113, 17}, "Auto Reset", "window", black);
    row("GroupBox3", c, "QGroupBox", {352, 144, 217, 73}, "Option - Relè", "window", black, QColor(166, 202, 240));
    row("RadioButton9", "GroupBox3", "QRadioButton", {8, 24, 113, 17}, "Relè Monostabile", "window", black);
    row("RadioButton10", "GroupBox3", "QRadioButton", {8, 48, 113, 17}, "Relè Bistabile", "window", black);
    row("GroupBox2", c, "QGroupBox", {160, 224, 409, 65}, "Key", "window", black, QColor(192, 192, 192));
    row("RadioButton1", "GroupBox2", "QRadioButton", {8, 40, 113, 17}, "Key 1 / Key 2", "window", black);
    row("RadioButton3", "GroupBox2", "QRadioButton", {112, 16, 129, 17}, "Key 1 / ( Key 2 + Day )", "window", black);
    row("RadioButton4", "GroupBox2", "QRadioButton", {112, 40, 145, 17}, "Key 1 / ( Key 2 + Giorno )", "window", black);
    row("RadioButton5", "GroupBox2", "QRadioButton", {264, 16, 137, 17}, "Key 1 / ( Key 2 + Mese)", "window", black);
    row("RadioButton2", "GroupBox2", "QRadioButton", {264, 40, 129, 17}, "Key 1 / ( Key 2 + Ore )", "window", black);
    row("RadioButton11", c, "QRadioButton", {8, 360, 65, 17}, "LPT_1", "T11", grey);
    row("RadioButton12", c, "QRadioButton", {80, 360, 57, 17}, "LPT_2", "T11", grey);
    row("Image4", c, "JpegPicture", {8, 8, 561, 17}, "", "window", black);
    row("Image1", c, "JpegPicture", {8, 32, 145, 257}, "", "window", black);
    row("Image6", c, "JpegPicture", {168, 352, 33, 25}, "", "window", black);
    row("Image5", c, "JpegPicture", {8, 384, 561, 33}, "", "window", black);
  }
  void controlsStandAsLaidOut() {
    QFETCH(QString, parent);
    QFETCH(QString, type);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    QFETCH(QString, font);
    QFETCH(QColor, ink);
    QFETCH(QColor, paper);
    QFETCH(QString, range);
    auto* widget = form->findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY(widget);
    // The class name from the meta object must match exactly, so a subclass with a name of its own
    // in place of a plain Qt control would show.
    QCOMPARE(QString(widget->metaObject()->className()), type);
    QCOMPARE(widget->parentWidget(), parent == "client" ? form->centralWidget() : form->findChild<QWidget*>(parent));

    // Labels may grow where these fonts run wider; nothing moves or shrinks.
    QCOMPARE(widget->pos(), place.topLeft());
    if (type == "QLabel") {
      QVERIFY(widget->width() >= place.width() && widget->height() >= place.height());
    } else {
      QCOMPARE(widget->size(), place.size());
    }

    if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) QCOMPARE(button->text(), text);
    if (auto* box = qobject_cast<QGroupBox*>(widget)) QCOMPARE(box->title(), text);
    if (auto* field = qobject_cast<SpinField*>(widget)) QCOMPARE(field->Text(), text);

    // QFontInfo tells which font is really used, not which one was asked for, so a missing font
    // file is found out here.
    const QFontInfo shown(widget->font());
    const bool tahoma = font != "window";
    QCOMPARE(shown.family(), tahoma ? QString("Tahoma") : QString("MS Sans Serif"));
    // Of the three kinds, "T13" is 13 pixels high, while "T11" and "window" are both 11 and differ
    // in family and style.
    QCOMPARE(widget->font().pixelSize(), font == "T13" ? 13 : 11);
    QCOMPARE(shown.bold(), tahoma);
    QCOMPARE(shown.italic(), tahoma);
    QCOMPARE(widget->palette().color(QPalette::WindowText), ink);
    if (paper.isValid()) {
      QVERIFY(widget->autoFillBackground());
      QCOMPARE(widget->palette().color(QPalette::Window), paper);
    }

    if (auto* field = qobject_cast<SpinField*>(widget)) {
      // The range shows at its ends: stepping past them stops there.
      const QString start = field->Text();
      // The start text is read first, because this overwrites it. For Giorno, -99999 and a step
      // down gives 1, and 99999 and a step up gives 31, which with the start reads "1..31 1". The
      // next row gets a new window, so nothing needs to be put back.
      field->findChild<QLineEdit*>()->setText("-99999");
      field->stepBy(-1);
      const QString low = field->Text();
      field->findChild<QLineEdit*>()->setText("99999");
      field->stepBy(1);
      QCOMPARE(QString("%1..%2 %3").arg(low, field->Text(), start), range);
    }
    if (auto* slider = qobject_cast<QSlider*>(widget))
      QCOMPARE(QString("%1..%2 %3").arg(slider->minimum()).arg(slider->maximum()).arg(slider->value()), range);
  }

  void windowFrameAndStartSelection() {
    QCOMPARE(form->windowTitle(), QString("Tarvolin"));
    QCOMPARE(form->centralWidget()->size(), QSize(581, 424));
    // The test screen is 800 pixels wide: the designed place at 361, 201
    // would cut the window's right side off; it moves left just enough.
    const QRect available = form->screen()->availableGeometry();
    QCOMPARE(available.width(), 800);
    // QRect::right() is the last pixel inside, so on a screen of 800 the frame's top right corner
    // lies at 799. The height of 201 is kept as designed.
    QCOMPARE(form->frameGeometry().topRight(), QPoint(available.right(), 201));
    for (QRadioButton* b : form->findChildren<QRadioButton*>()) QCOMPARE(b->isChecked(), b == form->RadioButton11);
  }

  // Clicks across the four groups; after each, what every group shows, the
  // codes, the port and the writes so far.
  void clickSequencesKeepTheGroupsApart_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("writes");
    auto shown = [](const char* key, const char* reset, const char* relay, const char* port) {
      return QString("key %1 | reset %2 | relay %3 | port %4").arg(key, reset, relay, port);
    };
    const char* none = "- (0)";
    const char* lpt1 = "LPT_1 (0x378)";
    const char* lpt2 = "LPT_2 (0x278)";
    const char* manual = "Reset Manuale (1)";
    const char* autoReset = "Auto Reset (2)";
    const char* mono = "Relè Monostabile (1)";
    const char* bi = "Relè Bistabile (2)";
    const char* ore = "Key 1 / ( Key 2 + Ore ) (5)";
    const char* giorno = "Key 1 / ( Key 2 + Giorno ) (3)";
    const char* plain = "Key 1 / Key 2 (1)";
    // Choosing Reset Manuale pulls in the monostable relay, as the first step shows. LPT_1 is
    // where the window starts, so only the two real changes leave a write, each to the newly
    // chosen port.
    QTest::newRow("reset manual, LPT_2, LPT_1")
        << QStringList{"RadioButton7", "RadioButton12", "RadioButton11"}
        << QStringList{shown(none, manual, mono, lpt1), shown(none, manual, mono, lpt2),
                       shown(none, manual, mono, lpt1)}
        << "0x278:0xf8 0x378:0xf8";
    // The bistable relay brings Auto Reset with it, so the click on Auto Reset that follows
    // changes nothing.
    QTest::newRow("LPT_2, then a choice in every group, then LPT_1")
        << QStringList{"RadioButton12", "RadioButton2", "RadioButton10", "RadioButton8", "RadioButton11"}
        << QStringList{shown(none, none, none, lpt2), shown(ore, none, none, lpt2), shown(ore, autoReset, bi, lpt2),
                       shown(ore, autoReset, bi, lpt2), shown(ore, autoReset, bi, lpt1)}
        << "0x278:0xf8 0x378:0xf8";
    // The second click on LPT_1 finds it selected already and adds no write: four port clicks
    // after the key button's leave just two select levels, since the plain key choice lies between
    // them.
    QTest::newRow("key buttons, then both ports twice")
        << QStringList{"RadioButton4", "RadioButton12", "RadioButton1", "RadioButton11", "RadioButton11"}
        << QStringList{shown(giorno, none, none, lpt1), shown(giorno, none, none, lpt2), shown(plain, none, none, lpt2),
                       shown(plain, none, none, lpt1), shown(plain, none, none, lpt1)}
        << "0x278:0xf8 0x378:0xf8";
    // Both directions of the coupling: bistable pulls the reset to auto, and manual pulls the
    // relay back to monostable. Auto Reset and Monostabile then go together, and neither click
    // moves the other group.
    QTest::newRow("bistable, manual, auto, monostable, LPT_2")
        << QStringList{"RadioButton10", "RadioButton7", "RadioButton8", "RadioButton9", "RadioButton12"}
        << QStringList{shown(none, autoReset, bi, lpt1), shown(none, manual, mono, lpt1),
                       shown(none, autoReset, mono, lpt1), shown(none, autoReset, mono, lpt1),
                       shown(none, autoReset, mono, lpt2)}
        << "0x278:0xf8";
  }
  void clickSequencesKeepTheGroupsApart() {
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, after);
    QFETCH(QString, writes);
    // Checked after each click, so "after" needs an entry for every entry in "clicks".
    for (int i = 0; i < clicks.size(); ++i) {
      Click(form->findChild<QRadioButton*>(clicks[i]));
      QCOMPARE(Shown(), after[i]);
    }
    QCOMPARE(Writes(), writes);
    // The run goes to the port the window shows.
    SetFields({"1", "1", "2000", "1", "0", "0", "0", "0"});
    // Drops the select levels of the clicks above, so the first event left is the run's own first
    // write.
    trace.clear();
    Program();
    QCOMPARE(trace.front().port, form->RadioButton11->isChecked() ? 0x378 : 0x278);
  }

  // The tab stops in order: a group of option buttons is one stop, at its
  // selected button or, with none selected, at its first.
  void tabCycleFollowsTheTabOrderEveryTimeRound() {
    // Notes the focus before pressing, so the walk begins with the control it starts from. Thirty
    // steps go twice round the fifteen stops and end where they began, which lets the next walk
    // start from the same place.
    auto walk = [this](Qt::KeyboardModifiers modifiers) {
      QStringList stops;
      for (int i = 0; i < 30; ++i) {
        stops << FocusName();
        PressOnFocus(Qt::Key_Tab, modifiers);
      }
      return stops;
    };
    auto twice = [](const QStringList& cycle) { return (cycle + cycle).mid(0, 30); };
    QCOMPARE(FocusName(), QString("Button2"));
    QCOMPARE(walk(Qt::NoModifier),
             twice({"Button2", "Giorno", "Mese", "Anno", "Ore", "Minuti", "Day", "RadioButton7", "Delay", "Button1",
                    "RadioButton1", "RadioButton9", "RadioButton11", "KEY1", "KEY2"}));

    // Moves the selection in all four groups. The reset group is not clicked itself: the bistable
    // relay selects Auto Reset, which is why its stop becomes RadioButton8.
    Click(form->RadioButton12);
    Click(form->RadioButton4);
    Click(form->RadioButton10);
    form->Button2->setFocus();
    const QStringList after{"Button2",      "Giorno",        "Mese",          "Anno",  "Ore",
                            "Minuti",       "Day",           "RadioButton8",  "Delay", "Button1",
                            "RadioButton4", "RadioButton10", "RadioButton12", "KEY1",  "KEY2"};
    QCOMPARE(walk(Qt::NoModifier), twice(after));
    QStringList backwards = after;
    // Reversing puts the starting control last, and taking it off the end and putting it in front
    // makes the list begin where the walk does: A B C becomes C B A, then A C B.
    std::reverse(backwards.begin(), backwards.end());
    backwards.prepend(backwards.takeLast());
    QCOMPARE(walk(Qt::ShiftModifier), twice(backwards));
  }

  // Arrows move the focus and the selection only among the focused button's
  // own group; the other groups keep what they show.
  void arrowKeysStayInTheirGroup() {
    const QList<QList<QRadioButton*>> groups{
        {form->RadioButton1, form->RadioButton3, form->RadioButton4, form->RadioButton5, form->RadioButton2},
        {form->RadioButton7, form->RadioButton8},
        {form->RadioButton9, form->RadioButton10},
        {form->RadioButton11, form->RadioButton12}};
    QTest::mouseClick(form->RadioButton1, Qt::LeftButton);
    for (const auto& group : groups) {
      // Auto reset with the monostable relay: the one pair that neither
      // group's arrows may change by the reset and relay coupling.
      QTest::mouseClick(form->RadioButton8, Qt::LeftButton);
      QTest::mouseClick(form->RadioButton9, Qt::LeftButton);
      group.front()->setFocus();
      // Notes which buttons are checked in the three groups not under test, so a selection that
      // strays shows even if the focus came back.
      auto othersShown = [&] {
        QStringList shown;
        for (const auto& other : groups)
          if (other != group)
            for (QRadioButton* b : other) shown << QString::number(b->isChecked());
        return shown;
      };
      const QStringList before = othersShown();
      // Turns back and forth as well as round, so both ends of a group are crossed in a group of
      // two.
      for (Qt::Key key : {Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Down, Qt::Key_Right,
                          Qt::Key_Up, Qt::Key_Left}) {
        PressOnFocus(key);
        QVERIFY2(group.contains(QApplication::focusWidget()), qPrintable(FocusName()));
        QCOMPARE(othersShown(), before);
      }
    }
    // Within a group an arrow moves the selection and runs the handler.
    form->RadioButton11->setFocus();
    PressOnFocus(Qt::Key_Right);
    QVERIFY(form->RadioButton12->isChecked());
    QCOMPARE(PortBase, 0x278);
  }

  // Within a group the arrows go round every button in the group's order,
  // selecting each: no dead ends (Left and Right in Reset and Relay, Down
  // from "+Giorno"), as on a classic desktop.
  void arrowsGoRoundEveryButtonOfAGroup_data() {
    // The order is that of the button numbers, not of the places on the screen: Down from
    // RadioButton1 goes to RadioButton2, though the key codes run 1, 3, 4, 5, 2.
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("reached");
    QTest::newRow("Key, Down") << "RadioButton1" << int(Qt::Key_Down)
                               << QStringList{"RadioButton2", "RadioButton3", "RadioButton4", "RadioButton5",
                                              "RadioButton1"};
    QTest::newRow("Key, Up") << "RadioButton1" << int(Qt::Key_Up)
                             << QStringList{"RadioButton5", "RadioButton4", "RadioButton3"};
    QTest::newRow("Key, Down from +Giorno")
        << "RadioButton4" << int(Qt::Key_Down) << QStringList{"RadioButton5", "RadioButton1"};
    QTest::newRow("Reset, Right") << "RadioButton7" << int(Qt::Key_Right)
                                  << QStringList{"RadioButton8", "RadioButton7"};
    QTest::newRow("Reset, Left") << "RadioButton8" << int(Qt::Key_Left) << QStringList{"RadioButton7", "RadioButton8"};
    QTest::newRow("Relay, Right") << "RadioButton9" << int(Qt::Key_Right)
                                  << QStringList{"RadioButton10", "RadioButton9"};
    QTest::newRow("Port, Down") << "RadioButton11" << int(Qt::Key_Down)
                                << QStringList{"RadioButton12", "RadioButton11"};
  }
  void arrowsGoRoundEveryButtonOfAGroup() {
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QStringList, reached);
    // Gives the focus without selecting, so the first arrow must itself select the button it
    // reaches.
    form->findChild<QRadioButton*>(from)->setFocus();
    for (const QString& name : reached) {
      PressOnFocus(Qt::Key(key));
      QCOMPARE(FocusName(), name);
      QVERIFY(form->findChild<QRadioButton*>(name)->isChecked());
    }
  }

  void spinFieldTakesOnlyAsciiDigitsAndStepsByOne() {
    SpinField* field = form->KEY1;
    field->setFocus();
    field->findChild<QLineEdit*>()->clear();
    // The two in the middle are an Arabic-Indic three and a fullwidth two. Unicode counts both as
    // digits, so a filter that asked only whether a character is a digit would let them in. They
    // must be dropped, which leaves "17".
    for (const QString& typed : {QString("1"), QString(QChar(0x0663)), QString(QChar(0xFF12)), QString("7")}) {
      // The event carries key code 0 and the text alone, so the field has nothing but the text to
      // judge by.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
      QApplication::sendEvent(field, &press);
    }
    QCOMPARE(field->Text(), QString("17"));

    field->findChild<QLineEdit*>()->setText("4");
    // A stock Qt spin box takes ten steps with Ctrl held, which would show here as the upper limit
    // 9. The keys, arrows and wheel below must each move by one: 4, 5, then down twice to 3.
    QTest::keyClick(field, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(field->Text(), QString("5"));
    QTest::keyClick(field, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(field->Text(), QString("3"));
    // Points inside the two step arrows at the field's right edge: for this field of 49 x 22, that
    // is 45, 5 and 45, 17.
    const QPoint up(field->width() - 4, 5), down(field->width() - 4, field->height() - 5);
    QTest::mouseClick(field, Qt::LeftButton, Qt::ControlModifier, up);
    QCOMPARE(field->Text(), QString("4"));
    QTest::mouseClick(field, Qt::LeftButton, Qt::ControlModifier, down);
    QTest::mouseClick(field, Qt::LeftButton, Qt::ControlModifier, down);
    QCOMPARE(field->Text(), QString("2"));
    const QPointF inside(10, 10);
    // A wheel turn of 120 is one notch, in Qt's eighths of a degree.
    QWheelEvent wheel(inside, field->mapToGlobal(inside), {}, {0, 120}, Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(field, &wheel);
    QCOMPARE(field->Text(), QString("3"));
  }

  void openingTheMenuLeavesATypedNumberAlone() {
    form->Giorno->setFocus();
    // 45 is beyond Giorno's range of 1 to 31, so any snapping while the menu is open would show at
    // once.
    form->Giorno->findChild<QLineEdit*>()->setText("45");
    const QRect file = form->MainMenu1->actionGeometry(form->N1->menuAction());
    QTest::mouseClick(form->MainMenu1, Qt::LeftButton, {}, file.center());
    QTRY_VERIFY(form->N1->isVisible());
    QCOMPARE(form->Giorno->Text(), QString("45"));
    QTest::keyClick(form->N1, Qt::Key_Escape);
    QTest::keyClick(form->MainMenu1, Qt::Key_Escape);
    QTRY_VERIFY(!form->N1->isVisible());
    QCOMPARE(form->Giorno->Text(), QString("45"));
    // Moving to another control does snap it.
    form->Button2->setFocus();
    QCOMPARE(form->Giorno->Text(), QString("31"));
  }

  // The quote is one line, cut in the middle where long, with control and
  // direction characters written as tarvolin-send writes them, and isolated
  // so the sentence keeps its order. "shown" is the quote between its
  // isolates, or its two ends where it is cut.
  void errorBoxQuotesFieldTextOnOneLineThatFitsTheScreen_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("markup") << "<b>1</b>"
                            << "<b>1</b>";
    QTest::newRow("1500 digits") << QString(1500, '7') << "7777777777|7777777777";
    QTest::newRow("400 line breaks") << QString(400, '\n') << "\\x0a\\x0a|\\x0a\\x0a";
    QTest::newRow("tab and backslash") << "1\t2\\3"
                                       << "1\\x092\\\\3";
    QTest::newRow("right-to-left letters")
        << QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd 12") << QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd 12");
    QTest::newRow("direction override") << QString::fromUtf8("1\u202e2") << "1\\xe2\\x80\\xae2";
  }
  void errorBoxQuotesFieldTextOnOneLineThatFitsTheScreen() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    form->Giorno->findChild<QLineEdit*>()->setText(text);
    BoxWatcher boxes;
    form->Button1Click();
    QCOMPARE(boxes.Seen().size(), std::size_t{1});
    const Box& box = boxes.Seen().front();
    QCOMPARE(box.format, Qt::PlainText);
    const QRect screen = form->screen()->availableGeometry();
    QVERIFY(box.frame.width() <= screen.width());
    QVERIFY2(box.frame.height() < 200, qPrintable(QString::number(box.frame.height())));
    QVERIFY(!box.text.contains('\n'));
    const QString open = QString("'") + QChar(0x2068),
                  close = QChar(0x2069) + QString("' is not a valid integer value.");
    if (!shown.contains('|')) {
      QCOMPARE(box.text, open + shown + close);
    } else {
      QVERIFY2(box.text.startsWith(open + shown.section('|', 0, 0)), qPrintable(box.text));
      QVERIFY2(box.text.endsWith(shown.section('|', 1) + close), qPrintable(box.text));
      QVERIFY(box.text.contains(QChar(0x2026)));  // the cut
    }
    QVERIFY(trace.empty());
  }

  void aSecondProgramDuringARunIsRefused() {
    waiter.Close();
    form->Button1Click();
    QTRY_VERIFY(waiter.Holding());
    // Bait for the second call: if it got as far as reading the fields, the empty Giorno would
    // raise an error box. The held run read its settings before this, so it still sends day 1.
    form->Giorno->findChild<QLineEdit*>()->setText("");
    BoxWatcher boxes;
    form->Button1Click();  // straight to the handler, past the input filter
    waiter.Open();
    QTRY_VERIFY(!form->RunInProgress());
    QVERIFY(boxes.Seen().empty());
    QVERIFY(trace == ExpectedRun(Settings(1, 1, 1, 2000, 0, 0, 0, 0), 0x378));
  }

  void startsWithNoOptionChosenDelay20AndLpt1() {
    for (QRadioButton* b :
         {form->RadioButton1, form->RadioButton2, form->RadioButton3, form->RadioButton4, form->RadioButton5,
          form->RadioButton7, form->RadioButton8, form->RadioButton9, form->RadioButton10, form->RadioButton12})
      QVERIFY2(!b->isChecked(), qPrintable(b->objectName()));
    QVERIFY(form->RadioButton11->isChecked());
    QCOMPARE(form->Delay->value(), 20);
    QCOMPARE(form->windowTitle(), QString("Tarvolin"));
    QCOMPARE(form->Anno->Text(), QString("2000"));
    QCOMPARE(ProgrammingSettings->DelayFactor, 20);
    QVERIFY(trace.empty());
  }

  void couplingShowsOnScreenAtOnce() {
    QTest::mouseClick(form->RadioButton7, Qt::LeftButton);  // Reset Manuale
    QVERIFY(form->RadioButton9->isChecked());               // pulls in Relè Monostabile
    QCOMPARE(ProgrammingSettings->ResetMode, 1);
    QCOMPARE(ProgrammingSettings->RelayMode, 1);

    QTest::mouseClick(form->RadioButton10, Qt::LeftButton);  // Relè Bistabile
    QVERIFY(form->RadioButton8->isChecked());                // moves the reset to Auto Reset
    QVERIFY(!form->RadioButton7->isChecked());
    QCOMPARE(ProgrammingSettings->RelayMode, 2);
    QCOMPARE(ProgrammingSettings->ResetMode, 2);

    QTest::mouseClick(form->RadioButton7, Qt::LeftButton);
    QVERIFY(form->RadioButton9->isChecked());
    QCOMPARE(ProgrammingSettings->RelayMode, 1);
    QCOMPARE(ProgrammingSettings->ResetMode, 1);
  }

  void autoResetAloneLeavesTheRelayUnchosen() {
    // The coupling goes one way here: manual reset calls for the monostable relay, but Auto Reset
    // goes with either kind, so it must not choose one for the user.
    QTest::mouseClick(form->RadioButton8, Qt::LeftButton);
    QVERIFY(!form->RadioButton9->isChecked() && !form->RadioButton10->isChecked());
    QCOMPARE(ProgrammingSettings->RelayMode, 0);
    QCOMPARE(ProgrammingSettings->ResetMode, 2);
  }

  void keyButtonsStoreTheirCodes() {
    // The codes follow the order of the captions, not the button numbers: RadioButton2, "+ Ore",
    // stores 5.
    const std::pair<QRadioButton*, int> codes[] = {{form->RadioButton1, 1},
                                                   {form->RadioButton3, 2},
                                                   {form->RadioButton4, 3},
                                                   {form->RadioButton5, 4},
                                                   {form->RadioButton2, 5}};
    for (const auto& [button, code] : codes) {
      QTest::mouseClick(button, Qt::LeftButton);
      QCOMPARE(ProgrammingSettings->KeyMode, code);
    }
  }

  void delayFollowsTheTrackBar() {
    QVERIFY(form->Delay->toolTip().startsWith("Delay factor 20 (10 to 30)"));
    form->Delay->setFocus();
    QTest::keyClick(form->Delay, Qt::Key_Left);
    QCOMPARE(ProgrammingSettings->DelayFactor, 19);
    QTest::keyClick(form->Delay, Qt::Key_End);
    QCOMPARE(ProgrammingSettings->DelayFactor, 30);
    // The fixed labels never show the factor; the tip does.
    QVERIFY(form->Delay->toolTip().startsWith("Delay factor 30 (10 to 30)"));
  }

  void portChangesWriteTheSelectLevelOnce() {
    Click(form->RadioButton11);  // already selected
    QVERIFY(trace.empty());
    Click(form->RadioButton12);
    QCOMPARE(PortBase, 0x278);
    Click(form->RadioButton12);
    Click(form->RadioButton11);
    QCOMPARE(PortBase, 0x378);
    // Four clicks, two writes: a click on the port that is already selected sends nothing.
    QVERIFY(trace == (Trace{TraceEvent::Write(0x278, 0xF8), TraceEvent::Write(0x378, 0xF8)}));
  }

  void programSendsTheFrameForTheFieldsAndOptions() {
    QTest::mouseClick(form->RadioButton2, Qt::LeftButton);
    QTest::mouseClick(form->RadioButton10, Qt::LeftButton);
    Click(form->RadioButton12);
    // The port change has left its select level in the trace, and ExpectedRun holds the run alone.
    trace.clear();
    SetFields({"15", "6", "2011", "3", "13", "37", "4", "8"});
    BoxWatcher boxes;
    Program();
    QVERIFY(boxes.Seen().empty());
    // The last three numbers are the options: key code 5 from RadioButton2, and 2 for both reset
    // and relay, since the bistable relay brought Auto Reset with it.
    QVERIFY(trace == ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8, 5, 2, 2), 0x278));
  }

  // A run the host stalled is sent whole, then a warning box says which
  // phase was off and that the device should be programmed again.
  void aDisturbedRunEndsWithAWarningBox() {
    SetFields({"15", "6", "2011", "3", "13", "37", "4", "8"});
    // The stall is set before the run: 60 ms and 10 ms more make the 70.0 that the box must name.
    waiter.StallAt(6, 10000000);  // the level of hour's first count pulse, 60 ms, 10 ms longer
    BoxWatcher boxes;
    Program();
    QTRY_COMPARE(boxes.Seen().size(), std::size_t{1});
    QCOMPARE(boxes.Seen()[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.Seen()[0].format, Qt::PlainText);
    QVERIFY2(boxes.Seen()[0].text.startsWith("The run was sent whole, but its timing was disturbed: the level of "
                                             "hour's count pulse 1 lasted 70.0"),
             qPrintable(boxes.Seen()[0].text));
    QVERIFY(boxes.Seen()[0].text.contains("The device may have misread it and should be programmed again. "));
    // Counted loops take this PC's speed and load: the way around them is named.
    QVERIFY(boxes.Seen()[0].text.endsWith(
        "Clock pacing does not depend on this PC's speed and load: choose it in Pacing > Clock."));
    QVERIFY(trace == ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8), 0x378));
  }

  // Through Qt's accessibility interface, as a screen reader asks: every
  // control a keyboard reaches has a name, the fields and the track bar
  // their labels', Exit its word, and each field its number and range.
  void aScreenReaderNamesEveryControlAndReadsEachField() {
    for (QWidget* control : form->findChildren<QWidget*>()) {
      if (control->focusPolicy() == Qt::NoFocus || !control->isVisible() || control->parent() == nullptr ||
          qobject_cast<QLineEdit*>(control))
        continue;  // a field's own line edit speaks for the field
      QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(control);
      QVERIFY2(spoken, qPrintable(control->objectName()));
      const QString name = spoken->text(QAccessible::Name);
      QVERIFY2(!name.isEmpty(), qPrintable(control->objectName() + " has no name"));
      QVERIFY2(!QRegularExpression("^(\\S )+\\S ?$").match(name).hasMatch(),
               qPrintable(control->objectName() + " is named letter by letter: " + name));
    }
    const std::map<QString, QString> names{{"Giorno", "Giorno"}, {"Mese", "Mese"},      {"Anno", "Anno"},
                                           {"Day", "Day"},       {"Ore", "Time - Ore"}, {"Minuti", "Minuti"},
                                           {"KEY1", "KEY 1"},    {"KEY2", "KEY 2"},     {"Delay", "CPU Delay"},
                                           {"Button2", "Exit"},  {"Button1", "Program"}};
    for (const auto& [object, name] : names) {
      QWidget* control = form->findChild<QWidget*>(object);
      QVERIFY2(control, qPrintable(object));
      QCOMPARE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name), name);
    }
    QCOMPARE(form->Button2->text(), QString("E x i t "));  // the caption stays as designed
    const struct {
      SpinField* field;
      int value, minimum, maximum;
    } fields[] = {
        {form->Giorno, 1, 1, 31}, {form->Anno, 2000, 2000, 2020}, {form->Minuti, 0, 0, 59}, {form->Day, 1, 1, 7}};
    for (const auto& f : fields) {
      QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(f.field)->valueInterface();
      QVERIFY2(value, qPrintable(f.field->objectName()));
      QCOMPARE(value->currentValue().toInt(), f.value);
      QCOMPARE(value->minimumValue().toInt(), f.minimum);
      QCOMPARE(value->maximumValue().toInt(), f.maximum);
    }
    form->Giorno->findChild<QLineEdit*>()->setText("17");
    QCOMPARE(QAccessible::queryAccessibleInterface(form->Giorno)->valueInterface()->currentValue().toInt(), 17);
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(form->Delay);
    QCOMPARE(slider->valueInterface()->currentValue().toInt(), 20);
  }

  // Every number field and its label say on hover what the number is, its
  // range and the option of tarvolin-send that sets it; every option button
  // the choice and the option. "Day" is the weekday, "Giorno" the day of the
  // month: the labels alone do not say so.
  void everyFieldAndChoiceSaysWhatItSetsAndItsOption_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("tip");
    QTest::newRow("Day") << "Day"
                         << "Label6"
                         << "Day of the week, Monday to Sunday, 1 to 7 (tarvolin-send --weekday)";
    QTest::newRow("Giorno") << "Giorno"
                            << "Label1"
                            << "Day of the month, 1 to 31 (tarvolin-send --day)";
    QTest::newRow("Mese") << "Mese"
                          << "Label2"
                          << "Month, 1 to 12 (tarvolin-send --month)";
    QTest::newRow("Anno") << "Anno"
                          << "Label3"
                          << "Year, 2000 to 2020 (tarvolin-send --year)";
    QTest::newRow("Ore") << "Ore"
                         << "Label4"
                         << "Hour, 0 to 23 (tarvolin-send --hour)";
    QTest::newRow("Minuti") << "Minuti"
                            << "Label5"
                            << "Minute, 0 to 59 (tarvolin-send --minute)";
    QTest::newRow("KEY1") << "KEY1"
                          << "Label12"
                          << "First key digit, 0 to 9 (tarvolin-send --key1)";
    QTest::newRow("KEY2") << "KEY2"
                          << "Label13"
                          << "Second key digit, 0 to 9 (tarvolin-send --key2)";
    QTest::newRow("Reset Manuale") << "RadioButton7"
                                   << ""
                                   << "Reset: manual (tarvolin-send --reset manual)";
    QTest::newRow("Auto Reset") << "RadioButton8"
                                << ""
                                << "Reset: auto (tarvolin-send --reset auto)";
    QTest::newRow("Relè Monostabile") << "RadioButton9"
                                      << ""
                                      << "Relay: mono (tarvolin-send --relay mono)";
    QTest::newRow("Relè Bistabile") << "RadioButton10"
                                    << ""
                                    << "Relay: bi (tarvolin-send --relay bi)";
    QTest::newRow("Key 1 / Key 2") << "RadioButton1"
                                   << ""
                                   << "Key formula: Key1/Key2 (tarvolin-send --key-mode 1)";
    QTest::newRow("Key 1 / ( Key 2 + Day )") << "RadioButton3"
                                             << ""
                                             << "Key formula: Key1/(Key2+Day) (tarvolin-send --key-mode 2)";
    QTest::newRow("Key 1 / ( Key 2 + Giorno )") << "RadioButton4"
                                                << ""
                                                << "Key formula: Key1/(Key2+Giorno) (tarvolin-send --key-mode 3)";
    QTest::newRow("Key 1 / ( Key 2 + Mese)") << "RadioButton5"
                                             << ""
                                             << "Key formula: Key1/(Key2+Mese) (tarvolin-send --key-mode 4)";
    QTest::newRow("Key 1 / ( Key 2 + Ore )") << "RadioButton2"
                                             << ""
                                             << "Key formula: Key1/(Key2+Ore) (tarvolin-send --key-mode 5)";
  }
  void everyFieldAndChoiceSaysWhatItSetsAndItsOption() {
    QFETCH(QString, field);
    QFETCH(QString, label);
    QFETCH(QString, tip);
    QWidget* control = form->findChild<QWidget*>(field);
    QVERIFY(control);
    QCOMPARE(control->toolTip(), tip);
    if (!label.isEmpty()) {
      auto* caption = form->findChild<QLabel*>(label);
      QVERIFY(caption);
      QCOMPARE(caption->buddy(), control);
      QCOMPARE(caption->toolTip(), tip);
    }
  }

  // F10 opens the first menu from the keyboard, and the arrows reach the
  // next; Escape closes it with nothing chosen.
  void f10OpensTheMenusFromTheKeyboard() {
    QTest::keyClick(form.get(), Qt::Key_F10);
    QTRY_VERIFY(form->N1->isVisible());
    QTest::keyClick(form->N1, Qt::Key_Right);
    QTRY_VERIFY(form->Port1->isVisible());
    QTest::keyClick(form->Port1, Qt::Key_Escape);
    QTest::keyClick(form->MainMenu1, Qt::Key_Escape);
    QTRY_VERIFY(!form->Port1->isVisible() && !form->N1->isVisible());
    QVERIFY(form->isVisible());
  }

  // A PC whose counted loops run eight times as fast as the reference PC's
  // is told so plainly, with the way to clock pacing in the window's words.
  void aPCFarTooFastForTheDelayFactorIsSaidSo() {
    waiter.Pace(250);
    BoxWatcher boxes;
    Program();
    QTRY_COMPARE(boxes.Seen().size(), std::size_t{1});
    QCOMPARE(boxes.Seen()[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.Seen()[0].text,
             QString("This PC ran the loops 8.0 times as fast as the reference PC: every pulse was 8.0 times short, "
                     "more than the delay factor can make up. The device may have misread the run and should be "
                     "programmed again. Clock pacing does not depend on this PC's speed and load: choose it in "
                     "Pacing > Clock."));
  }

  void typedNumberOutOfRangeIsSnappedBeforeTheRun() {
    QTest::mouseClick(form->Giorno, Qt::LeftButton);
    form->Giorno->findChild<QLineEdit*>()->selectAll();
    // Typed with keys, so it passes the field's filter: a number out of range is accepted while it
    // is being typed and is brought to 31 by the time the run has read it.
    QTest::keyClicks(form->Giorno, "45");
    QCOMPARE(form->Giorno->Text(), QString("45"));
    Program();
    QCOMPARE(form->Giorno->Text(), QString("31"));
    QCOMPARE(ProgrammingSettings->DayOfMonth, 31);
    QVERIFY(trace == ExpectedRun(Settings(1, 31, 1, 2000, 0, 0, 0, 0), 0x378));
  }

  // Every way the focus can leave a field for a while and come back, or not
  // leave it at all, before Program: a number typed past the field's range
  // is sent as its nearest bound, whichever way it went. The menus are the
  // menu bar's own, each opened by the mouse and closed with Escape; Alt
  // pressed alone; Program pressed without the focus ever leaving.
  void aNumberPastItsRangeIsSentAsItsBoundWhateverHeldTheFocus_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("Giorno below") << "Giorno"
                                  << "0"
                                  << "1";
    QTest::newRow("Giorno above") << "Giorno"
                                  << "45"
                                  << "31";
    QTest::newRow("Giorno far above") << "Giorno"
                                      << "2147483647"
                                      << "31";
    QTest::newRow("Anno above") << "Anno"
                                << "2025"
                                << "2020";
    QTest::newRow("Anno below") << "Anno"
                                << "1999"
                                << "2000";
    QTest::newRow("Minuti far above") << "Minuti"
                                      << "20000000"
                                      << "59";
    QTest::newRow("Minuti below") << "Minuti"
                                  << "-1"
                                  << "0";
    QTest::newRow("KEY2 far below") << "KEY2"
                                    << "-2147483648"
                                    << "0";
  }
  void aNumberPastItsRangeIsSentAsItsBoundWhateverHeldTheFocus() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    std::vector<std::pair<QString, std::function<void()>>> ways{
        {"no leaving", [] {}},
        {"Alt alone",
         [this] {
           QTest::keyClick(form.get(), Qt::Key_Alt);
           QTest::keyClick(form.get(), Qt::Key_Escape);
         }},
    };
    for (QAction* menu : form->MainMenu1->actions())
      ways.emplace_back("the " + menu->text() + " menu by mouse, then Escape", [this, menu] {
        QTest::mouseClick(form->MainMenu1, Qt::LeftButton, {}, form->MainMenu1->actionGeometry(menu).center());
        if (menu->menu()) {
          QTRY_VERIFY(menu->menu()->isVisible());
          QTest::keyClick(menu->menu(), Qt::Key_Escape);
          QTest::keyClick(form->MainMenu1, Qt::Key_Escape);
          QTRY_VERIFY(!menu->menu()->isVisible());
        }
      });
    QVERIFY(ways.size() >= 5);  // File, Port, Pacing and About besides the two above
    for (const auto& [way, leave] : ways) {
      const QString row = field + " " + typed + ", " + way;
      SpinField* spin = form->findChild<SpinField*>(field);
      QVERIFY(spin);
      SetFields({"1", "1", "2000", "1", "0", "0", "0", "0"});
      trace.clear();
      form->activateWindow();
      spin->setFocus();
      QTRY_VERIFY2(spin->hasFocus(), qPrintable(row + ": the focus is on " + FocusName()));
      spin->findChild<QLineEdit*>()->setText(typed);
      leave();
      BoxWatcher boxes;
      form->Button1Click();  // as Program's shortcut or a click that takes no focus would
      QTRY_VERIFY2(!form->Busy(), qPrintable(row));
      QVERIFY2(boxes.Seen().empty(), qPrintable(row + ": " + (boxes.Seen().empty() ? "" : boxes.Seen()[0].text)));
      QVERIFY2(spin->Text() == sent, qPrintable(row + ": the field shows " + spin->Text()));
      TProgrammingSettings expected = Settings(1, 1, 1, 2000, 0, 0, 0, 0);
      const std::map<QString, std::int32_t TProgrammingSettings::*> fields{
          {"Giorno", &TProgrammingSettings::DayOfMonth},
          {"Anno", &TProgrammingSettings::Year},
          {"Minuti", &TProgrammingSettings::Minute},
          {"KEY2", &TProgrammingSettings::Key2}};
      expected.*fields.at(field) = sent.toInt();
      QVERIFY2(trace == ExpectedRun(expected, 0x378), qPrintable(row));
    }
  }

  void invalidFieldTextsStopTheCommand_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("message");
    // How many fields come before the bad one: 0 for the first, 7 for the last. The test uses it
    // to tell which values must have been stored.
    QTest::addColumn<int>("storedBefore");
    QTest::newRow("empty Giorno") << QStringList{"", "6", "2011", "3", "13", "37", "4", "8"}
                                  << "'\u2068\u2069' is not a valid integer value." << 0;
    QTest::newRow("lone minus in KEY2") << QStringList{"15", "6", "2011", "3", "13", "37", "4", "-"}
                                        << "'\u2068-\u2069' is not a valid integer value." << 7;
  }
  void invalidFieldTextsStopTheCommand() {
    QFETCH(QStringList, texts);
    QFETCH(QString, message);
    QFETCH(int, storedBefore);
    // -99 lies outside both fields' ranges, so a value that was never stored can be told from one
    // that was read.
    ProgrammingSettings->DayOfMonth = ProgrammingSettings->Key1 = -99;
    SetFields(texts);
    BoxWatcher boxes;
    form->Button1Click();
    QCOMPARE(boxes.Seen().size(), std::size_t{1});
    const Box& box = boxes.Seen().front();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QApplication::applicationName());
    QCOMPARE(box.text, message);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(trace.empty());
    QVERIFY(!form->RunInProgress());
    // Fields before the bad one were stored as they were read; none after.
    QCOMPARE(ProgrammingSettings->DayOfMonth, storedBefore == 7 ? 15 : -99);
    QCOMPARE(ProgrammingSettings->Key1, storedBefore == 7 ? 4 : -99);
  }

  void spinFieldFiltersKeysAndSteps() {
    SpinField* field = form->KEY1;
    field->setFocus();
    field->findChild<QLineEdit*>()->clear();
    // The letter and the space are dropped, while signs and the point stay, so a text that is no
    // number can still be typed. It is judged when Program reads it, not here.
    QTest::keyClicks(field, "1a+ -.2");
    QCOMPARE(field->Text(), QString("1+-.2"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->Text(), QString("1+-.2"));

    field->findChild<QLineEdit*>()->setText("8");
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(field->Text(), QString("9"));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(field->Text(), QString("7"));

    // Leaving the field: a number out of range snaps, a non-number stays.
    field->findChild<QLineEdit*>()->setText("-4");
    form->Button2->setFocus();
    QCOMPARE(field->Text(), QString("0"));
    field->setFocus();
    // Set past the filter, which would not take letters. There is no nearest number to snap to, so
    // the text stays for the error box to quote.
    field->findChild<QLineEdit*>()->setText("abc");
    form->Button2->setFocus();
    QCOMPARE(field->Text(), QString("abc"));
  }

  void noticesChangeNothing() {
    const TProgrammingSettings before = ProgrammingSettings;
    BoxWatcher boxes;
    form->WebSite1->trigger();
    form->About2->trigger();
    QCOMPARE(boxes.Seen().size(), std::size_t{2});
    QCOMPARE(boxes.Seen()[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.Seen()[0].title, QString("Warning"));
    QVERIFY(boxes.Seen()[0].text.contains("     "));
    QCOMPARE(boxes.Seen()[1].icon, QMessageBox::Information);
    QCOMPARE(boxes.Seen()[1].title, QString("Information"));
    for (const Box& box : boxes.Seen()) QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(trace.empty());
    QCOMPARE(PortBase, 0x378);
    QCOMPARE(ProgrammingSettings->KeyMode, before.KeyMode);
    QCOMPARE(ProgrammingSettings->DelayFactor, before.DelayFactor);
  }

  void inputDuringARunIsDroppedAndACloseWaitsForItsEnd() {
    waiter.Close();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QTRY_VERIFY(waiter.Holding());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // None of these may take effect, now or later. A second Program click kept in a queue would
    // show as a second run in the trace at the end.
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QTest::mouseClick(form->RadioButton12, Qt::LeftButton);
    QTest::mouseClick(form->RadioButton10, Qt::LeftButton);
    QTest::keyClick(form->Delay, Qt::Key_Left);
    QVERIFY(!form->RadioButton12->isChecked());
    QVERIFY(!form->RadioButton10->isChecked());
    // The close is refused for now but remembered: the window stays until the run ends, then goes
    // by itself.
    form->close();
    QVERIFY(form->isVisible());

    waiter.Open();
    QTRY_VERIFY(!form->RunInProgress());
    QTRY_VERIFY(!form->isVisible());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(ProgrammingSettings->DelayFactor, 20);
    QCOMPARE(PortBase, 0x378);
    // One run, and only one.
    QVERIFY(trace == ExpectedRun(Settings(1, 1, 1, 2000, 0, 0, 0, 0), 0x378));
  }

  void picturesAreDecodedAtTheirOwnSizes() {
    // The sizes of the decoded images, not of the controls that show them: Image4's is 640 x 11 in
    // a control of 561 x 17.
    const std::pair<JpegPicture*, QSize> pictures[] = {
        {form->Image4, {640, 11}}, {form->Image1, {133, 257}}, {form->Image6, {32, 25}}, {form->Image5, {563, 28}}};
    for (const auto& [picture, size] : pictures) QCOMPARE(picture->Image().size(), size);
    QVERIFY(!form->windowIcon().isNull());
  }

  void brokenJpegDataGivesANullImage() {
    QFile file(":/assets/device.jpg");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    // Two ways to fail: data that is no JPEG from its first byte, and a real file cut off after 20
    // bytes. Both must come back as a null image that the caller can ask about.
    QVERIFY(DecodeJpeg(QByteArray("not a picture")).isNull());
    QVERIFY(DecodeJpeg(whole.left(20)).isNull());
  }

  // The ports stay free for other programs while the window is open: each
  // is claimed for a port change's select level and for a run, no longer.
  void portsAreClaimedOnlyAroundAChangeAndARun() {
    Trace sent, waits;
    FakePort fake(sent);
    RecordingWaiter wait(waits, &counted);
    // A second window with a port and traces of its own, so that the claims can be counted. The
    // fixture's window stays idle beside it.
    TForm1 other(fake, wait, clock);
    other.RadioButton12->click();
    QTRY_VERIFY(!other.Busy());
    QCOMPARE(fake.claims, (std::vector<std::string>{"claim 0x278", "unclaim 0x278"}));
    other.Button1Click();
    QTRY_VERIFY(!other.RunInProgress());
    QCOMPARE(fake.claims, (std::vector<std::string>{"claim 0x278", "unclaim 0x278", "claim 0x278", "unclaim 0x278"}));
    // One select level from the port change and 63 writes from the run.
    QCOMPARE(fake.writes, 1 + 63);
    QCOMPARE(fake.writesUnclaimed, 0);
  }

  void aPortHeldByAnotherProgramRefusesTheRunInTheErrorBox() {
    Trace sent, waits;
    FakePort fake(sent);
    fake.heldElsewhere = "/dev/parport1 is held by another program";
    RecordingWaiter wait(waits, &counted);
    TForm1 other(fake, wait, clock);
    BoxWatcher boxes;
    other.Button1Click();
    QTRY_VERIFY(!other.RunInProgress());
    QTRY_COMPARE(boxes.Seen().size(), std::size_t{1});
    // The reason is passed on in the port's own words, between the window's name for the port and
    // the assurance that nothing was sent.
    QCOMPARE(boxes.Seen()[0].text,
             QString("LPT1 (0x378) is not accessible: /dev/parport1 is held by another program. Nothing was sent."));
    QCOMPARE(fake.writes, 0);
    // No wait either: the refusal comes before the run begins, not partway through it.
    QVERIFY(waits.empty());
  }

  void inaccessiblePortIsReportedAndNothingSent() {
    Trace waits;
    FakePort closed(waits);
    closed.access = PortAccess::Refused("no such port");
    RecordingWaiter wait(waits, &counted);
    TForm1 other(closed, wait, clock);
    BoxWatcher boxes;
    other.Button1Click();
    QTRY_VERIFY(!other.RunInProgress());
    QTRY_COMPARE(boxes.Seen().size(), std::size_t{1});
    QCOMPARE(boxes.Seen()[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.Seen()[0].text, QString("LPT1 (0x378) is not accessible: no such port. Nothing was sent."));
    QVERIFY(waits.empty());
  }

  // A port change whose select level does not get through says so, and the
  // next run sends it first; a select level that fails again stops the run
  // with nothing else sent. "freed" frees the port before Program.
  void portChangeFailuresAreShownAndTheLevelGoesFirstNextRun_data() {
    QTest::addColumn<QString>("trouble");  // "write fails", "writes fail", "held"
    QTest::addColumn<bool>("freed");
    QTest::addColumn<QString>("changeBox");
    QTest::addColumn<QString>("runBox");
    QTest::addColumn<bool>("runSent");
    // Ends both kinds of box for a failed change, so the user learns that the level is still owed.
    // An empty "runBox" means that the run shows no box.
    const QString later = " Program sends it first, before the run.";
    const QString held = "/dev/parport1 is held by another program: cupsd (pid 812)";
    QTest::newRow("select write fails once")
        << "write fails" << true << "The select level 0xf8 to LPT2 (0x278) failed: Input/output error." + later << ""
        << true;
    QTest::newRow("select write fails again at the run")
        << "writes fail" << false << "The select level 0xf8 to LPT2 (0x278) failed: Input/output error." + later
        << "The select level 0xf8 to LPT2 (0x278) failed: Input/output error. Nothing else was sent." << false;
    QTest::newRow("port held at the change, then freed")
        << "held" << true << "LPT2 (0x278) is not accessible: " + held + ". The select level 0xf8 was not sent;" + later
        << "" << true;
    QTest::newRow("port held at the change and at the run")
        << "held" << false
        << "LPT2 (0x278) is not accessible: " + held + ". The select level 0xf8 was not sent;" + later
        << "LPT2 (0x278) is not accessible: " + held + ". Nothing was sent." << false;
  }
  void portChangeFailuresAreShownAndTheLevelGoesFirstNextRun() {
    QFETCH(QString, trouble);
    QFETCH(bool, freed);
    QFETCH(QString, changeBox);
    QFETCH(QString, runBox);
    QFETCH(bool, runSent);
    Trace sent, waits;
    FakePort fake(sent);
    RecordingWaiter wait(waits, &counted);
    // failWrite = 1 fails a single write, failAt fails the writes to that port for as long as it
    // is set, and heldElsewhere refuses the port with this reason.
    if (trouble == "write fails") fake.failWrite = 1;
    if (trouble == "writes fail") fake.failAt = kLpt2Base;
    if (trouble == "held") fake.heldElsewhere = "/dev/parport1 is held by another program: cupsd (pid 812)";
    TForm1 other(fake, wait, clock);
    BoxWatcher boxes;
    other.RadioButton12->click();
    QTRY_COMPARE(boxes.Seen().size(), std::size_t{1});
    QTRY_VERIFY(!other.Busy());
    QCOMPARE(boxes.Seen()[0].text, changeBox);
    // The choice of port stands even though its select level did not get through, so the next run
    // goes to LPT2.
    QCOMPARE(PortBase, kLpt2Base);

    if (freed) {
      fake.failWrite = 0;
      fake.heldElsewhere.clear();
    }
    other.Button1Click();
    QTRY_VERIFY(!other.Busy());
    QCOMPARE(boxes.Seen().size(), runBox.isEmpty() ? std::size_t{1} : std::size_t{2});
    if (!runBox.isEmpty()) QCOMPARE(boxes.Seen()[1].text, runBox);
    Trace run = ExpectedRun(Settings(1, 1, 1, 2000, 0, 0, 0, 0), kLpt2Base);
    Trace writes;
    for (const TraceEvent& event : run)
      if (event.kind == TraceEvent::Kind::Write) writes.push_back(event);
    // The owed level is expected once, ahead of the run. The write that failed at the change is
    // not in the trace, so it does not make a second one.
    writes.insert(writes.begin(), TraceEvent::Write(kLpt2Base, 0xF8));
    // Where the port still fails, nothing at all may have been sent: a run without its select
    // level would be worse than none.
    QVERIFY(sent == (runSent ? writes : Trace{}));

    // Once through, the level is not owed any more: the next run is the run alone.
    if (!runSent) return;
    sent.clear();
    other.Button1Click();
    QTRY_VERIFY(!other.Busy());
    // The list without its first entry, the select level, which was paid off by the run before.
    QVERIFY(sent == Trace(writes.begin() + 1, writes.end()));
  }

  // A port change goes off the window's thread: the window shows the busy
  // cursor and drops input until the claim and the select level are done.
  void aPortChangeWaitsOffTheWindowThreadAndDropsInput() {
    Trace sent, waits;
    FakePort fake(sent);
    RecordingWaiter wait(waits);
    std::mutex claiming;
    // Held by this thread before the port change starts, so the claim must wait until the test
    // unlocks it.
    claiming.lock();
    // Passes everything on to the fake port, but has Claim wait for the mutex first. It is
    // declared before the window that uses it and so outlives it.
    struct HeldClaim final : PortWriter {
      PortWriter& inner;
      std::mutex& gate;
      HeldClaim(PortWriter& i, std::mutex& g) : inner(i), gate(g) {}
      PortAccess Access(std::int32_t p) const override { return inner.Access(p); }
      WriteStatus WriteByte(std::int32_t p, std::uint8_t v) override { return inner.WriteByte(p, v); }
      void Claim(std::int32_t p) override {
        const std::lock_guard wait(gate);  // as a port another program holds for a while
        inner.Claim(p);
      }
      void Unclaim(std::int32_t p) override { inner.Unclaim(p); }
    } slow(fake, claiming);
    TForm1 other(slow, wait, clock);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    // Must come back at once. A claim made on this thread would stop here, since this thread holds
    // the mutex that the claim waits for.
    other.RadioButton12->click();
    QVERIFY(other.Busy());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QTest::mouseClick(other.RadioButton11, Qt::LeftButton);
    QTest::mouseClick(other.RadioButton10, Qt::LeftButton);
    QVERIFY(other.RadioButton12->isChecked() && !other.RadioButton10->isChecked());
    claiming.unlock();
    QTRY_VERIFY(!other.Busy());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // One select level, to LPT2: the dropped click on LPT_1 has left no write behind.
    QVERIFY(sent == (Trace{TraceEvent::Write(kLpt2Base, 0xF8)}));
  }

  // Sideways wheels never step; a step leaves a text that is no number.
  void wheelStepsOnlyUpAndDownAndOnlyNumbers_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    // The wheel's turn as x and y, in eighths of a degree: x is sideways, y is up when positive,
    // and 120 is one notch.
    QTest::addColumn<QPoint>("turn");
    QTest::addColumn<QString>("after");
    QTest::newRow("up, a number") << "Anno"
                                  << "2005" << QPoint(0, 120) << "2006";
    // A step from a number out of range lands on the nearest limit: 45 less one is 44, which
    // becomes 31.
    QTest::newRow("down, out of range") << "Giorno"
                                        << "45" << QPoint(0, -120) << "31";
    QTest::newRow("sideways, a number") << "Anno"
                                        << "2005" << QPoint(120, 0) << "2005";
    QTest::newRow("sideways, out of range") << "Giorno"
                                            << "45" << QPoint(-120, 0) << "45";
    QTest::newRow("sideways, no number") << "Anno"
                                         << "2.005" << QPoint(120, 0) << "2.005";
    QTest::newRow("up, no number") << "Anno"
                                   << "2.005" << QPoint(0, 120) << "2.005";
    // A quarter of a notch must neither step nor snap, so 45 stays though it is out of range.
    QTest::newRow("less than a notch") << "Giorno"
                                       << "45" << QPoint(0, 30) << "45";
  }
  void wheelStepsOnlyUpAndDownAndOnlyNumbers() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QPoint, turn);
    QFETCH(QString, after);
    auto* spin = form->findChild<SpinField*>(field);
    spin->setFocus();
    spin->findChild<QLineEdit*>()->setText(text);
    const QPointF inside(10, 10);
    QWheelEvent wheel(inside, spin->mapToGlobal(inside), {}, turn, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(spin, &wheel);
    QCOMPARE(spin->Text(), after);
  }

  // Exit by the button, by the keyboard on the button and by File > Exit,
  // pressed during a run: the window closes when the run has ended.
  void exitDuringARunClosesAfterIt_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Exit clicked") << "click";
    QTest::newRow("Enter on Exit") << "enter";
    QTest::newRow("Space on Exit") << "space";
    QTest::newRow("File > Exit") << "menu";
  }
  void exitDuringARunClosesAfterIt() {
    QFETCH(QString, how);
    waiter.Close(20);
    form->Button1Click();
    QTRY_VERIFY(waiter.Holding());
    if (how == "click") QTest::mouseClick(form->Button2, Qt::LeftButton);
    if (how == "enter" || how == "space") {
      form->Button2->setFocus();
      QTest::keyClick(form->Button2, how == "enter" ? Qt::Key_Return : Qt::Key_Space);
    }
    if (how == "menu") {
      QTest::mouseClick(form->MainMenu1, Qt::LeftButton, {},
                        form->MainMenu1->actionGeometry(form->N1->menuAction()).center());
      QTRY_VERIFY(form->N1->isVisible());
      // Onto Exit first, in steps as a hand moves: a menu takes no click
      // where the mouse has not moved since it opened (Qt 6.8 holds to that).
      const QPoint exit = form->N1->actionGeometry(form->Exit1).center();
      for (int step = 0; step <= 8; ++step) QTest::mouseMove(form->N1, QPoint(exit.x(), exit.y() * step / 8));
      QTRY_COMPARE(form->N1->activeAction(), form->Exit1);
      QTest::mouseClick(form->N1, Qt::LeftButton, {}, exit);
    }
    QVERIFY(form->isVisible());
    // Taken at once, and seen to be.
    QCOMPARE(form->Button2->text(), QString("Closing"));
    QVERIFY(!form->Button2->isEnabled());
    QVERIFY(form->windowTitle().startsWith("Tarvolin \u2013 closes when the run ends"));
    waiter.Open();
    QTRY_VERIFY(!form->isVisible());
    QVERIFY(trace == ExpectedRun(Settings(1, 1, 1, 2000, 0, 0, 0, 0), 0x378));
  }

  // What a run found when a close was asked for meanwhile goes to standard
  // error: no box holds the close up.
  void aCloseDuringARunIsNotHeldUpByItsWarning() {
    std::ostringstream said;
    // From here std::cerr writes into "said", until it gets its own buffer back below. That has to
    // happen before "said" goes out of scope.
    std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
    // The stalled wait comes before the twentieth, where the run is held, so the disturbance has
    // already happened when Exit is clicked.
    waiter.StallAt(6, 10000000);  // the run will be found disturbed
    waiter.Close(20);
    BoxWatcher boxes;
    form->Button1Click();
    QTRY_VERIFY(waiter.Holding());
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    waiter.Open();
    QTRY_VERIFY(!form->isVisible());
    std::cerr.rdbuf(standardError);
    QCOMPARE(boxes.Seen().size(), std::size_t{0});
    QVERIFY2(
        QString::fromStdString(said.str()).startsWith("tarvolin: The run was sent whole, but its timing was disturbed"),
        said.str().c_str());
    std::istringstream lines(said.str());
    for (std::string line; std::getline(lines, line);)
      QVERIFY2(VoiceFault(kWindowProgram, line).empty(), (VoiceFault(kWindowProgram, line) + ": " + line).c_str());
  }

  // The same for a port change: Exit while LPT2 waits on a port another
  // program holds closes once the claim gives up, what it found said on
  // standard error, no box holding the close.
  void aCloseDuringAPortChangeIsNotHeldUpByItsFailure() {
    std::ostringstream said;
    std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
    Trace sent;
    FakePort fake(sent);
    fake.heldElsewhere = "/dev/parport1 is held by another program (cupsd)";
    std::mutex claiming;
    claiming.lock();
    struct HeldClaim final : PortWriter {
      PortWriter& inner;
      std::mutex& gate;
      HeldClaim(PortWriter& i, std::mutex& g) : inner(i), gate(g) {}
      PortAccess Access(std::int32_t p) const override { return inner.Access(p); }
      WriteStatus WriteByte(std::int32_t p, std::uint8_t v) override { return inner.WriteByte(p, v); }
      void Claim(std::int32_t p) override {
        const std::lock_guard wait(gate);  // the 2 s wait for the port, as long as the test holds it
        inner.Claim(p);
      }
      void Unclaim(std::int32_t p) override { inner.Unclaim(p); }
    } slow(fake, claiming);
    Trace waits;
    RecordingWaiter wait(waits);
    auto other = std::make_unique<TForm1>(slow, wait, clock);
    other->show();
    QVERIFY(QTest::qWaitForWindowExposed(other.get()));
    BoxWatcher boxes;
    other->RadioButton12->click();
    QVERIFY(other->Busy());
    QTest::mouseClick(other->Button2, Qt::LeftButton);
    QVERIFY(other->windowTitle().contains("closes when the port is set"));
    claiming.unlock();
    QTRY_VERIFY(!other->isVisible());
    std::cerr.rdbuf(standardError);
    QCOMPARE(boxes.Seen().size(), std::size_t{0});
    QVERIFY2(QString::fromStdString(said.str()).contains("held by another program (cupsd)"), said.str().c_str());
    QVERIFY(sent.empty());
  }

  // Enter and keypad Enter press the focused push button; an arrow in a
  // group with nothing selected selects the button it moves to.
  void enterPressesButtonsAndArrowsSelect() {
    form->Button1->setFocus();
    QTest::keyClick(form->Button1, Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_VERIFY(!form->Busy());
    QVERIFY(trace == ExpectedRun(Settings(1, 1, 1, 2000, 0, 0, 0, 0), 0x378));

    // Focus alone selects nothing, so the arrow starts from a group with no choice made.
    form->RadioButton7->setFocus();
    PressOnFocus(Qt::Key_Down);
    QCOMPARE(FocusName(), QString("RadioButton8"));
    QVERIFY(form->RadioButton8->isChecked());
    QCOMPARE(ProgrammingSettings->ResetMode, 2);
    form->RadioButton1->setFocus();
    PressOnFocus(Qt::Key_Right);
    QVERIFY(qobject_cast<QRadioButton*>(QApplication::focusWidget())->isChecked());
    QVERIFY(ProgrammingSettings->KeyMode != 0);

    form->Button2->setFocus();
    QTest::keyClick(form->Button2, Qt::Key_Return);
    // With no run going on, Exit closes at once, so this is checked without waiting.
    QVERIFY(!form->isVisible());
  }

  // While a run goes on, the title shows how far it has come.
  void theTitleShowsARunsProgress() {
    waiter.Close(40);
    form->Button1Click();
    QTRY_VERIFY(waiter.Holding());
    const QRegularExpression progress(QString("^Tarvolin \u2013 (\\d+) %$"));
    QRegularExpressionMatch match;
    // The match is taken inside the condition, so it belongs to the title that passed. A title
    // still at 0 % keeps the wait going.
    QTRY_VERIFY((match = progress.match(form->windowTitle())).hasMatch() && match.captured(1).toInt() > 0);
    QVERIFY2(match.captured(1).toInt() < 100, qPrintable(form->windowTitle()));
    waiter.Open();
    QTRY_VERIFY(!form->Busy());
    QCOMPARE(form->windowTitle(), QString("Tarvolin"));
  }

  // Windows open at once are numbered from the lowest free, and a second
  // one opens a step beside the first, named so: never hidden under it.
  void aSecondWindowOpensBesideTheFirst() {
    const QTemporaryDir runtime;
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    std::optional<WindowNumber> first(std::in_place);
    const WindowNumber second;
    first.reset();
    const WindowNumber third;
    qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    QCOMPARE(second.Number(), 2);
    QCOMPARE(third.Number(), 1);

    TForm1 beside(port, waiter, clock);
    beside.SetWindowNumber(second.Number());
    beside.show();
    QCOMPARE(beside.windowTitle(), QString("Tarvolin \u2013 window 2"));
    // Down and right (or up and left, where the screen has no room), clear
    // of the first window's title bar and menu bar.
    const QPoint step = beside.pos() - form->pos();
    const int menuBarBottom = form->windowHandle()->frameMargins().top() + form->MainMenu1->geometry().bottom() + 1;
    QVERIFY2(std::abs(step.x()) == std::abs(step.y()) && std::abs(step.y()) >= menuBarBottom,
             qPrintable(QString("%1, %2 against %3").arg(step.x()).arg(step.y()).arg(menuBarBottom)));
    QVERIFY(beside.screen()->availableGeometry().contains(beside.geometry()));
  }

  // The designed place where the window is whole on the screen, else moved
  // just enough, and to the corner where the screen is smaller than it.
  void placeOnScreen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("place");
    QTest::newRow("1024 x 768: as designed") << QRect(0, 0, 1024, 768) << QPoint(361, 201);
    // The window of 589 x 474 is moved to where it just fits: 800 - 589 = 211 and 600 - 474 = 126.
    // On 1024 x 768 it would end at 950 and 675, so it need not move.
    QTest::newRow("800 x 600") << QRect(0, 0, 800, 600) << QPoint(211, 126);
    QTest::newRow("a panel on the left") << QRect(400, 0, 1000, 768) << QPoint(400, 201);
    QTest::newRow("640 x 480") << QRect(0, 0, 640, 480) << QPoint(51, 6);
    // 500 is less than 589 and 400 less than 474, so the window cannot fit: its top left corner
    // goes to that of the free area, where the title bar stays in view.
    QTest::newRow("smaller than the window") << QRect(0, 20, 500, 400) << QPoint(0, 20);
  }
  void placeOnScreen() {
    QFETCH(QRect, available);
    QFETCH(QPoint, place);
    QCOMPARE(PlaceOnScreen(QRect(QPoint(361, 201), QSize(589, 474)), available), place);
  }

  // On a screen of 800 x 800 (and a wide one of 1920 x 1080) at these
  // scales the window is smaller, then larger than the screen, one way or
  // both: every caption stays whole, every control within reach, and no
  // scroll bar shows that the screen has room to do without.
  void everyControlIsReachableAtEveryScale_data() {
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("screen");
    for (const char* scale : {"1", "1.25", "1.5", "2", "3"}) {
      QTest::addRow("%s, 800 x 800", scale) << scale << "800x800";
      QTest::addRow("%s, 1920 x 1080", scale) << scale << "1920x1080";
    }
  }
  void everyControlIsReachableAtEveryScale() {
    QFETCH(QString, scale);
    QFETCH(QString, screen);
    const QStringList size = screen.split('x');
    QTemporaryDir folder;
    QFile config(folder.filePath("screen.json"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QString(R"({"screens":[{"name":"s","x":0,"y":0,"width":%1,"height":%2,"logicalDpi":96,)"
                         R"("logicalBaseDpi":96,"dpr":1}]})")
                     .arg(size[0], size[1])
                     .toUtf8());
    config.close();
    QProcess scaled;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
    environment.insert("QT_SCALE_FACTOR", scale);
    scaled.setProcessEnvironment(environment);
    scaled.start(QCoreApplication::applicationFilePath(), {"--reach"});
    QVERIFY(scaled.waitForFinished(30000));
    QVERIFY2(scaled.exitCode() == 0, scaled.readAllStandardOutput().constData());
  }

  // At twice the scale every caption is drawn about twice as wide and as
  // tall: a font with bitmaps only would be drawn at its bitmap size,
  // spaced out.
  void captionsScaleWithTheScreen() {
    const std::map<QString, QSize> one = CaptionInkSizes(*form);
    QProcess twice;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_SCALE_FACTOR", "2");
    twice.setProcessEnvironment(environment);
    twice.start(QCoreApplication::applicationFilePath(), {"--caption-widths"});
    QVERIFY(twice.waitForFinished(30000));
    QCOMPARE(twice.exitCode(), 0);
    std::map<QString, QSize> two;
    // The lines read "name width height". The empty piece after the last line break does not have
    // three parts and is passed over.
    for (const QByteArray& line : twice.readAllStandardOutput().split('\n'))
      if (const QList<QByteArray> parts = line.split(' '); parts.size() == 3)
        two[QString(parts[0])] = QSize(parts[1].toInt(), parts[2].toInt());
    QCOMPARE(two.size(), one.size());
    QStringList off;
    // From 1.7 to 2.3 times, with a pixel more for rounding in small captions: 10 pixels may
    // become 17 to 24. A bitmap font that did not grow would stay at 10 and fail.
    auto about = [](int scaled, int plain) { return scaled >= 1.7 * plain && scaled <= 2.3 * plain + 1; };
    for (const auto& [name, ink] : one)
      if (!about(two[name].width(), ink.width()) || !about(two[name].height(), ink.height()))
        off << QString("%1 %2x%3 -> %4x%5")
                   .arg(name)
                   .arg(ink.width())
                   .arg(ink.height())
                   .arg(two[name].width())
                   .arg(two[name].height());
    QVERIFY2(off.isEmpty(), qPrintable(off.join("; ")));
  }
};

// How the window meets a scaled screen, from inside a process started at that
// scale: every option button's caption drawn whole, clear of its right edge,
// and every control a user works with within reach on the screen, scrolled
// to where the window is larger than the screen's free area. Prints each
// fault; returns how many there were.
int ReachAtThisScale() {
  Trace trace;
  RecordingPort port(trace);
  RecordingWaiter wait(trace);
  FakeClock clock(0);
  TForm1 form(port, wait, clock);
  form.show();
  QTest::qWait(100);
  int faults = 0;
  const QRect screen = form.screen()->availableGeometry();
  if (!screen.contains(form.frameGeometry())) {
    std::printf("the window %d,%d %dx%d is not on the screen's free area\n", form.frameGeometry().x(),
                form.frameGeometry().y(), form.frameGeometry().width(), form.frameGeometry().height());
    ++faults;
  }
  for (QRadioButton* button : form.findChildren<QRadioButton*>()) {
    const QImage ink = button->grab().toImage();
    const QRgb paper = ink.pixel(ink.width() - 1, 0);
    for (int y = 0; y < ink.height(); ++y)
      if (ink.pixel(ink.width() - 1, y) != paper) {
        std::printf("%s: its caption runs into its right edge\n", qPrintable(button->objectName()));
        ++faults;
        break;
      }
  }
  auto* scroll = form.findChild<QScrollArea*>();
  // A scroll bar shows only where the screen's free area has no room for
  // the client that way, the other bar's room counted where that one shows.
  if (scroll) {
    const QSize client = scroll->widget()->size();
    const QSize frame = form.frameGeometry().size() - form.size();
    const QSize room = screen.size() - frame - QSize(0, form.MainMenu1->height());
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    const bool across = scroll->horizontalScrollBar()->isVisible(), down = scroll->verticalScrollBar()->isVisible();
    if (across && client.width() + (down ? bar : 0) <= room.width()) {
      std::printf("a horizontal scroll bar shows, though the screen has room for the client across\n");
      ++faults;
    }
    if (down && client.height() + (across ? bar : 0) <= room.height()) {
      std::printf("a vertical scroll bar shows, though the screen has room for the client down\n");
      ++faults;
    }
  }
  for (QWidget* control : form.findChildren<QWidget*>()) {
    if (!control->isVisibleTo(&form) || (!qobject_cast<QAbstractButton*>(control) &&
                                         !qobject_cast<SpinField*>(control) && !qobject_cast<QSlider*>(control)))
      continue;
    if (scroll) {
      // Scrolled as a user would, to the whole control.
      const QPoint middle = control->mapTo(scroll->widget(), control->rect().center());
      scroll->ensureVisible(middle.x(), middle.y(), control->width() / 2 + 1, control->height() / 2 + 1);
    }
    QTest::qWait(1);
    const QRect at(control->mapToGlobal(QPoint(0, 0)), control->size());
    const QWidget* view = scroll ? scroll->viewport() : form.centralWidget();
    const QRect visible = QRect(view->mapToGlobal(QPoint(0, 0)), view->size()) & screen;
    if (!visible.contains(at)) {
      std::printf("%s cannot be reached: %d,%d %dx%d outside %d,%d %dx%d\n", qPrintable(control->objectName()), at.x(),
                  at.y(), at.width(), at.height(), visible.x(), visible.y(), visible.width(), visible.height());
      ++faults;
    }
  }
  return faults;
}

// The program's own look, so the tests see the styles and fonts a user sees.
// With --caption-widths it prints each caption's ink width instead, for the
// test that starts it again at another scale.
int main(int argc, char** argv) {
  // The application comes first, then the look, then any window: fonts and styles set later would
  // not be the ones that the tests measure.
  QApplication application(argc, argv);
  UseClassicLook();
  // Both options are looked for before Qt Test gets the arguments, which would not know them.
  if (argc == 2 && QString(argv[1]) == "--caption-widths") {
    Trace trace;
    RecordingPort port(trace);
    RecordingWaiter wait(trace);
    FakeClock clock(0);
    const TForm1 form(port, wait, clock);
    for (const auto& [name, ink] : CaptionInkSizes(form))
      std::printf("%s %d %d\n", qPrintable(name), ink.width(), ink.height());
    return 0;
  }
  // The number of faults becomes the exit code, so 0 means that everything could be reached.
  if (argc == 2 && QString(argv[1]) == "--reach") return ReachAtThisScale();
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "WindowTest.moc"
