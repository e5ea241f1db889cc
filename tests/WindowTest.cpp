#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>
#include <condition_variable>
#include <mutex>

#include "RunOracle.h"
#include "port/PortSelection.h"
#include "port/RecordingPort.h"
#include "programming/ProgrammingSettings.h"
#include "ui/JpegImage.h"
#include "ui/JpegPicture.h"
#include "ui/SpinField.h"
#include "ui/Unit1.h"

namespace {

// Records waits; when closed, holds the run at its first wait until opened.
class GateWaiter final : public Waiter {
 public:
  explicit GateWaiter(Trace& trace) : trace_(trace) {}
  void Close() { open_ = false; }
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
    holding_ = !open_;
    opened_.wait(lock, [this] { return open_; });
    holding_ = false;
    trace_.push_back(TraceEvent::Wait(iterations));
  }

 private:
  Trace& trace_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = true;
  bool holding_ = false;
};

struct Box {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, text;
  QMessageBox::StandardButtons buttons;
};

// Answers the next message box with OK and reports what it showed.
class BoxWatcher {
 public:
  BoxWatcher() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      seen_.push_back({box->icon(), box->windowTitle(), box->text(), box->standardButtons()});
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start();
  }
  const std::vector<Box>& Seen() const { return seen_; }

 private:
  QTimer timer_;
  std::vector<Box> seen_;
};

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

  Trace trace;
  RecordingPort port{trace};
  GateWaiter waiter{trace};
  std::unique_ptr<TForm1> form;

  void SetFields(const QStringList& giornoMeseAnnoDayOreMinutiKey1Key2) {
    SpinField* fields[] = {form->Giorno, form->Mese,   form->Anno, form->Day,
                           form->Ore,    form->Minuti, form->KEY1, form->KEY2};
    for (int i = 0; i < 8; ++i) fields[i]->findChild<QLineEdit*>()->setText(giornoMeseAnnoDayOreMinutiKey1Key2[i]);
  }
  void Program() {
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QTRY_VERIFY(!form->RunInProgress());
  }

 private slots:
  void init() {
    ProgrammingSettings = TProgrammingSettings{};
    PortBase = kLpt1Base;
    trace.clear();
    waiter.Open();
    form = std::make_unique<TForm1>(port, waiter);
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }
  void cleanup() {
    waiter.Open();
    QTRY_VERIFY(!form->RunInProgress());
    form.reset();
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
    QCOMPARE(ProgrammingSettings.DelayFactor, 20);
    QVERIFY(trace.empty());
  }

  void couplingShowsOnScreenAtOnce() {
    QTest::mouseClick(form->RadioButton7, Qt::LeftButton);  // Reset Manuale
    QVERIFY(form->RadioButton9->isChecked());               // pulls in Relè Monostabile
    QCOMPARE(ProgrammingSettings.ResetMode, 1);
    QCOMPARE(ProgrammingSettings.RelayMode, 1);

    QTest::mouseClick(form->RadioButton10, Qt::LeftButton);  // Relè Bistabile
    QVERIFY(form->RadioButton8->isChecked());                // moves the reset to Auto Reset
    QVERIFY(!form->RadioButton7->isChecked());
    QCOMPARE(ProgrammingSettings.RelayMode, 2);
    QCOMPARE(ProgrammingSettings.ResetMode, 2);

    QTest::mouseClick(form->RadioButton7, Qt::LeftButton);
    QVERIFY(form->RadioButton9->isChecked());
    QCOMPARE(ProgrammingSettings.RelayMode, 1);
    QCOMPARE(ProgrammingSettings.ResetMode, 1);
  }

  void autoResetAloneLeavesTheRelayUnchosen() {
    QTest::mouseClick(form->RadioButton8, Qt::LeftButton);
    QVERIFY(!form->RadioButton9->isChecked() && !form->RadioButton10->isChecked());
    QCOMPARE(ProgrammingSettings.RelayMode, 0);
    QCOMPARE(ProgrammingSettings.ResetMode, 2);
  }

  void keyButtonsStoreTheirCodes() {
    const std::pair<QRadioButton*, int> codes[] = {{form->RadioButton1, 1},
                                                   {form->RadioButton3, 2},
                                                   {form->RadioButton4, 3},
                                                   {form->RadioButton5, 4},
                                                   {form->RadioButton2, 5}};
    for (const auto& [button, code] : codes) {
      QTest::mouseClick(button, Qt::LeftButton);
      QCOMPARE(ProgrammingSettings.KeyMode, code);
    }
  }

  void delayFollowsTheTrackBar() {
    form->Delay->setFocus();
    QTest::keyClick(form->Delay, Qt::Key_Left);
    QCOMPARE(ProgrammingSettings.DelayFactor, 19);
    QTest::keyClick(form->Delay, Qt::Key_End);
    QCOMPARE(ProgrammingSettings.DelayFactor, 30);
  }

  void portChangesWriteTheSelectLevelOnce() {
    QTest::mouseClick(form->RadioButton11, Qt::LeftButton);  // already selected
    QVERIFY(trace.empty());
    QTest::mouseClick(form->RadioButton12, Qt::LeftButton);
    QCOMPARE(PortBase, 0x278);
    QTest::mouseClick(form->RadioButton12, Qt::LeftButton);
    QTest::mouseClick(form->RadioButton11, Qt::LeftButton);
    QCOMPARE(PortBase, 0x378);
    QVERIFY(trace == (Trace{TraceEvent::Write(0x278, 0xF8), TraceEvent::Write(0x378, 0xF8)}));
  }

  void programSendsTheFrameForTheFieldsAndOptions() {
    QTest::mouseClick(form->RadioButton2, Qt::LeftButton);
    QTest::mouseClick(form->RadioButton10, Qt::LeftButton);
    QTest::mouseClick(form->RadioButton12, Qt::LeftButton);
    trace.clear();
    SetFields({"15", "6", "2011", "3", "13", "37", "4", "8"});
    BoxWatcher boxes;
    Program();
    QVERIFY(boxes.Seen().empty());
    QVERIFY(trace == ExpectedRun(Settings(3, 15, 6, 2011, 13, 37, 4, 8, 5, 2, 2), 0x278));
  }

  void typedNumberOutOfRangeIsSnappedBeforeTheRun() {
    QTest::mouseClick(form->Giorno, Qt::LeftButton);
    form->Giorno->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(form->Giorno, "45");
    QCOMPARE(form->Giorno->Text(), QString("45"));
    Program();
    QCOMPARE(form->Giorno->Text(), QString("31"));
    QCOMPARE(ProgrammingSettings.DayOfMonth, 31);
    QVERIFY(trace == ExpectedRun(Settings(1, 31, 1, 2000, 0, 0, 0, 0), 0x378));
  }

  void invalidFieldTextsStopTheCommand_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("storedBefore");
    QTest::newRow("empty Giorno") << QStringList{"", "6", "2011", "3", "13", "37", "4", "8"}
                                  << "'' is not a valid integer value." << 0;
    QTest::newRow("lone minus in KEY2") << QStringList{"15", "6", "2011", "3", "13", "37", "4", "-"}
                                        << "'-' is not a valid integer value." << 7;
  }
  void invalidFieldTextsStopTheCommand() {
    QFETCH(QStringList, texts);
    QFETCH(QString, message);
    QFETCH(int, storedBefore);
    ProgrammingSettings.DayOfMonth = ProgrammingSettings.Key1 = -99;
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
    QCOMPARE(ProgrammingSettings.DayOfMonth, storedBefore == 7 ? 15 : -99);
    QCOMPARE(ProgrammingSettings.Key1, storedBefore == 7 ? 4 : -99);
  }

  void spinFieldFiltersKeysAndSteps() {
    SpinField* field = form->KEY1;
    field->setFocus();
    field->findChild<QLineEdit*>()->clear();
    QTest::keyClicks(field, "1a+ -.2");
    QCOMPARE(field->Text(), QString("1+-.2"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->Text(), QString("1+-.2"));

    field->findChild<QLineEdit*>()->setText("8");
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(field->Text(), QString("9"));
    field->findChild<QLineEdit*>()->setText("junk");
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(field->Text(), QString("1"));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(field->Text(), QString("0"));

    // Leaving the field: a number out of range snaps, a non-number stays.
    field->findChild<QLineEdit*>()->setText("-4");
    form->Button2->setFocus();
    QCOMPARE(field->Text(), QString("0"));
    field->setFocus();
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
    QCOMPARE(ProgrammingSettings.KeyMode, before.KeyMode);
    QCOMPARE(ProgrammingSettings.DelayFactor, before.DelayFactor);
  }

  void inputDuringARunIsDroppedAndACloseWaitsForItsEnd() {
    waiter.Close();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QTRY_VERIFY(waiter.Holding());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QTest::mouseClick(form->RadioButton12, Qt::LeftButton);
    QTest::mouseClick(form->RadioButton10, Qt::LeftButton);
    QTest::keyClick(form->Delay, Qt::Key_Left);
    QVERIFY(!form->RadioButton12->isChecked());
    QVERIFY(!form->RadioButton10->isChecked());
    form->close();
    QVERIFY(form->isVisible());

    waiter.Open();
    QTRY_VERIFY(!form->RunInProgress());
    QTRY_VERIFY(!form->isVisible());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(ProgrammingSettings.DelayFactor, 20);
    QCOMPARE(PortBase, 0x378);
    // One run, and only one.
    QVERIFY(trace == ExpectedRun(Settings(1, 1, 1, 2000, 0, 0, 0, 0), 0x378));
  }

  void picturesAreDecodedAtTheirOwnSizes() {
    const std::pair<JpegPicture*, QSize> pictures[] = {
        {form->Image4, {640, 11}}, {form->Image1, {133, 257}}, {form->Image6, {32, 25}}, {form->Image5, {563, 28}}};
    for (const auto& [picture, size] : pictures) QCOMPARE(picture->Image().size(), size);
    QVERIFY(!form->windowIcon().isNull());
  }

  void brokenJpegDataGivesANullImage() {
    QFile file(":/assets/device.jpg");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    QVERIFY(DecodeJpeg(QByteArray("not a picture")).isNull());
    QVERIFY(DecodeJpeg(whole.left(20)).isNull());
  }

  void inaccessiblePortIsReportedAndNothingSent() {
    class Closed : public PortWriter {
     public:
      PortAccess Access(std::int32_t) const override { return {false, "no such port"}; }
      WriteStatus WriteByte(std::int32_t, std::uint8_t) override { return WriteStatus::Failed("no such port"); }
    } closed;
    Trace waits;
    RecordingWaiter wait(waits);
    TForm1 other(closed, wait);
    BoxWatcher boxes;
    other.Button1Click();
    QTRY_VERIFY(!other.RunInProgress());
    QTRY_COMPARE(boxes.Seen().size(), std::size_t{1});
    QCOMPARE(boxes.Seen()[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.Seen()[0].text, QString("LPT1 (0x378) is not accessible: no such port. Nothing was sent."));
    QVERIFY(waits.empty());
  }
};

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
