#include "window/Unit1.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

#include "base/Capitalized.h"
#include "base/IntegerText.h"
#include "port/PortSelection.h"
#include "process/Say.h"
#include "programming/ClockWaiter.h"
#include "programming/Frame.h"
#include "programming/IterationTime.h"
#include "programming/ProgrammingSettings.h"
#include "window/ArrowSelects.h"
#include "window/BoxText.h"
#include "window/ClassicLook.h"
#include "window/JpegPicture.h"
#include "window/PortMenu.h"
#include "window/SpinField.h"
#include "wires/WireKinds.h"

namespace {

// The track bar's tip: the factor, which its fixed labels -100, 0 and 100
// never show.
QString DelayFactorTip(int factor) {
  return QString(
             "Delay factor %1 (%2 to %3): a slower PC wants a smaller one.\nThe marks -100, 0 and 100 are "
             "fixed labels, not the factor.")
      .arg(factor)
      .arg(kMinDelayFactor)
      .arg(kMaxDelayFactor);
}

// What a classic Windows frame leaves of the 589 x 474 window below its menu.
constexpr int kClientWidth = 581;
constexpr int kClientHeight = 424;

const QColor kSilver(192, 192, 192);
const QColor kMoneyGreen(192, 220, 192);
const QColor kSkyBlue(166, 202, 240);
const QColor kLabelGrey(128, 128, 128);
const QColor kActiveBorder(212, 208, 200);

const QPoint kDesignedPlace(361, 201);
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

void Paint(QWidget* widget, const QColor& background) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, background);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

void Grey(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, kLabelGrey);
  widget->setPalette(palette);
}

template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(name);
  widget->setGeometry(left, top, width, height);
  return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height,
                  const QFont& font, bool grey) {
  auto* label = Place(new QLabel(text, parent), name, left, top, width, height);
  label->setFont(font);
  // Labels size themselves to their text, as the layout's were measured;
  // where these fonts run wider the label grows rather than cut its text.
  label->resize(std::max(width, label->sizeHint().width()), std::max(height, label->sizeHint().height()));
  if (grey) Grey(label);
  return label;
}

SpinField* MakeSpin(QWidget* parent, const char* name, int left, int top, int width, std::int32_t minimum,
                    std::int32_t maximum, std::int32_t start) {
  return Place(new SpinField(minimum, maximum, start, parent), name, left, top, width, 22);
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& text, int left, int top, int width) {
  return Place(new QRadioButton(text, parent), name, left, top, width, 17);
}

// An exclusive group of the given buttons, in their tab order.
QButtonGroup* MakeGroup(QObject* owner, std::initializer_list<QRadioButton*> buttons) {
  auto* group = new QButtonGroup(owner);
  for (QRadioButton* button : buttons) group->addButton(button);
  return group;
}

// An error box's quote of a field text, so that the box keeps to the screen.
std::string QuoteForBox(const std::string& text, const QFont& font) {
  constexpr int kMaxQuoteWidth = 360;
  return BoxQuote(QString::fromStdString(text), QFontMetrics(font), kMaxQuoteWidth).toStdString();
}

// Runs handler when button becomes selected, never when it already was.
void OnSelected(QRadioButton* button, TForm1* form, void (TForm1::*handler)()) {
  QObject::connect(button, &QRadioButton::toggled, form, [form, handler](bool selected) {
    if (selected) (form->*handler)();
  });
}

}  // namespace

TForm1::TForm1(PortWriter& port, Waiter& wait, MonotonicClock& clock, std::function<bool()> stopAsked,
               WindowReach reach)
    : port_(port),
      wait_(wait),
      clock_(clock),
      stopAsked_(std::move(stopAsked)),
      reach_(std::move(reach)),
      work_(*this, port_, wait_, clock_, reach_),
      portLookup_(*this, reach_),
      // As in the window unscrolled: Return at start presses Exit.
      placement_(*this, kDesignedPlace, [this] { Button2->setFocus(); }) {
  setObjectName("Form1");
  setWindowTitle("Tarvolin");
  setWindowIcon(QIcon(":/assets/icon.png"));
  setFont(WindowFont());
  Paint(this, kSilver);

  CreateMenu();
  auto* client = new QWidget(this);
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);
  CreateControls(client);
  CreateGroups();
  Button2->setFocus();  // the first control of the tab order, as a classic window starts
  inputBlocker_.SetWayOut({Button2, MainMenu1, N1});

  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(kProgressEvery);
  connect(progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(true); });

  move(kDesignedPlace);
  setFixedSize(kClientWidth, MainMenu1->sizeHint().height() + kClientHeight);
}

TForm1::~TForm1() {
  StopRunAndWait();
  if (busy_) EndBusy();
}

void TForm1::StopRunAndWait() {
  if (progress_) progress_->Stop();
  work_.Join();
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  placement_.Shown();
}

void TForm1::CreateMenu() {
  MainMenu1 = menuBar();
  MainMenu1->setObjectName("MainMenu1");
  N1 = MainMenu1->addMenu("File");
  N1->setObjectName("N1");
  Exit1 = N1->addAction("Exit", this, &TForm1::Exit1Click);
  Exit1->setObjectName("Exit1");
  // Every port beyond the two buttons, looked for each time the menu opens
  // so an adapter plugged in meanwhile shows.
  Port1 = MainMenu1->addMenu(kPortMenuTitle);
  Port1->setObjectName("Port1");
  connect(Port1, &QMenu::aboutToShow, this, &TForm1::Port1Show);
  // Counted loops as designed, or the clock, which does not depend on this
  // PC's speed or load.
  Pacing1 = MainMenu1->addMenu("Pacing");
  Pacing1->setObjectName("Pacing1");
  auto* pacing = new QActionGroup(this);
  Counted1 = Pacing1->addAction("Counted loops", this, &TForm1::Counted1Click);
  Counted1->setObjectName("Counted1");
  Clock1 = Pacing1->addAction(QString(), this, &TForm1::Clock1Click);
  Clock1->setObjectName("Clock1");
  for (QAction* action : {Counted1, Clock1}) {
    action->setCheckable(true);
    pacing->addAction(action);
  }
  ShowPacing();
  About1 = MainMenu1->addMenu("About");
  About1->setObjectName("About1");
  WebSite1 = About1->addAction("Web Site", this, &TForm1::WebSite1Click);
  WebSite1->setObjectName("WebSite1");
  About2 = About1->addAction("About", this, &TForm1::About2Click);
  About2->setObjectName("About2");
  // The menus from the keyboard, as desktops give them: the captions carry
  // no mnemonic, so F10 opens the first menu and the arrows go on from there.
  auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(menuKey, &QShortcut::activated, this, [this] {
    const QList<QAction*> menus = MainMenu1->actions();
    if (!menus.isEmpty() && !busy_) MainMenu1->setActiveAction(menus.front());
  });
}

void TForm1::CreateControls(QWidget* client) {
  const QFont t13 = TahomaFont(13);
  const QFont t11 = TahomaFont(11);
  const QFont plain = WindowFont();

  Image4 = Place(new JpegPicture(":/assets/top-strip.jpg", client), "Image4", 8, 8, 561, 17);
  Image1 = Place(new JpegPicture(":/assets/device.jpg", client), "Image1", 8, 32, 145, 257);
  Image6 = Place(new JpegPicture(":/assets/cpu.jpg", client), "Image6", 168, 352, 33, 25);
  Image5 = Place(new JpegPicture(":/assets/bottom-strip.jpg", client), "Image5", 8, 384, 561, 33);

  Label6 = MakeLabel(client, "Label6", "Day ", 232, 40, 29, 16, t13, true);
  Label14 = MakeLabel(client, "Label14", "Lun.1 - Dom.7", 232, 56, 77, 13, t11, true);
  Label1 = MakeLabel(client, "Label1", "Giorno", 232, 88, 41, 16, t13, true);
  Paint(Label1, kActiveBorder);
  Label2 = MakeLabel(client, "Label2", "Mese", 232, 136, 34, 16, t13, true);
  Label3 = MakeLabel(client, "Label3", "Anno", 232, 184, 34, 16, t13, true);
  Label8 = MakeLabel(client, "Label8", "Tarvolin programmer - clock, relay, key", 352, 32, 214, 13, t11, true);
  Label12 = MakeLabel(client, "Label12", "KEY 1 :", 320, 304, 45, 16, t13, true);
  Label13 = MakeLabel(client, "Label13", "KEY 2 :", 320, 344, 45, 16, t13, true);
  Label4 = MakeLabel(client, "Label4", "Time - Ore :", 432, 304, 75, 16, t13, true);
  Label5 = MakeLabel(client, "Label5", "Minuti :", 456, 344, 48, 16, t13, true);
  Label11 = MakeLabel(client, "Label11", "CPU  Delay :", 224, 352, 77, 16, t13, true);
  Label10 = MakeLabel(client, "Label10", "-100", 152, 328, 21, 13, plain, false);
  Label7 = MakeLabel(client, "Label7", "0", 224, 328, 6, 13, plain, false);
  Label9 = MakeLabel(client, "Label9", "100", 280, 328, 18, 13, plain, false);

  Day = MakeSpin(client, "Day", 160, 40, 57, 1, 7, 1);
  Giorno = MakeSpin(client, "Giorno", 160, 88, 57, 1, 31, 1);
  Mese = MakeSpin(client, "Mese", 160, 136, 57, 1, 12, 1);
  Anno = MakeSpin(client, "Anno", 160, 184, 57, 2000, 2020, 2000);
  Ore = MakeSpin(client, "Ore", 512, 304, 57, 0, 23, 0);
  Minuti = MakeSpin(client, "Minuti", 512, 344, 57, 0, 59, 0);
  KEY1 = MakeSpin(client, "KEY1", 376, 304, 49, 0, 9, 0);
  KEY2 = MakeSpin(client, "KEY2", 376, 344, 49, 0, 9, 0);
  fields_ = {
      {Giorno, &TProgrammingSettings::DayOfMonth}, {Mese, &TProgrammingSettings::Month},
      {Anno, &TProgrammingSettings::Year},         {Day, &TProgrammingSettings::Weekday},
      {Ore, &TProgrammingSettings::Hour},          {Minuti, &TProgrammingSettings::Minute},
      {KEY1, &TProgrammingSettings::Key1},         {KEY2, &TProgrammingSettings::Key2},
  };

  Button1 = Place(new QPushButton("Program", client), "Button1", 8, 296, 65, 49);
  Button2 = Place(new QPushButton("E x i t ", client), "Button2", 80, 296, 65, 49);
  Button2->setAccessibleName("Exit");  // the spaced caption would be spelt out letter by letter
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  // Enter and keypad Enter press the focused button, as on the classic desktop.
  Button1->setAutoDefault(true);
  Button2->setAutoDefault(true);

  Delay = Place(new QSlider(Qt::Horizontal, client), "Delay", 152, 296, 150, 33);
  Delay->setRange(kMinDelayFactor, kMaxDelayFactor);
  Delay->setValue(kStartDelayFactor);
  Delay->setTickInterval(1);
  Delay->setTickPosition(QSlider::TicksBelow);
  Delay->setPageStep(1);
  Delay->setCursor(Qt::SplitHCursor);
  // The scale labels are fixed marks; the factor itself shows here.
  Delay->setToolTip(DelayFactorTip(Delay->value()));
  connect(Delay, &QSlider::valueChanged, this, &TForm1::DelayChange);

  // A screen reader names each field and the track bar by the label beside
  // it, as a sighted user reads them ("Giorno", "KEY 1", "CPU Delay").
  const std::pair<QLabel*, QWidget*> labelled[] = {
      {Label6, Day},   {Label1, Giorno}, {Label2, Mese},   {Label3, Anno},   {Label12, KEY1},
      {Label13, KEY2}, {Label4, Ore},    {Label5, Minuti}, {Label11, Delay},
  };
  for (const auto& [label, control] : labelled) {
    label->setBuddy(control);
    control->setAccessibleName(label->text().remove(':').simplified());
  }
  Day->setAccessibleDescription(Label14->text());
  // What each field holds, on hover: the value, its range and the option of
  // tarvolin-send that sets the same, from the frame's own table.
  for (const auto& [field, setting] : fields_) {
    const FrameField& carried = FieldOf(setting);
    const QString tip = QString("%1, %2 to %3 (tarvolin-send --%4)")
                            .arg(QString::fromStdString(Capitalized(carried.meaning)))
                            .arg(carried.min)
                            .arg(carried.max)
                            .arg(carried.name);
    field->setToolTip(tip);
    for (const auto& [label, control] : labelled)
      if (control == field) label->setToolTip(tip);
  }

  GroupBox1 = Place(new QGroupBox("Option - Reset", client), "GroupBox1", 352, 64, 217, 73);
  Paint(GroupBox1, kMoneyGreen);
  RadioButton7 = MakeRadio(GroupBox1, "RadioButton7", "Reset Manuale", 8, 24, 113);
  RadioButton8 = MakeRadio(GroupBox1, "RadioButton8", "Auto Reset", 8, 48, 113);

  GroupBox3 = Place(new QGroupBox("Option - Relè", client), "GroupBox3", 352, 144, 217, 73);
  Paint(GroupBox3, kSkyBlue);
  RadioButton9 = MakeRadio(GroupBox3, "RadioButton9", "Relè Monostabile", 8, 24, 113);
  RadioButton10 = MakeRadio(GroupBox3, "RadioButton10", "Relè Bistabile", 8, 48, 113);

  GroupBox2 = Place(new QGroupBox("Key", client), "GroupBox2", 160, 224, 409, 65);
  Paint(GroupBox2, kSilver);
  RadioButton1 = MakeRadio(GroupBox2, "RadioButton1", "Key 1 / Key 2", 8, 40, 113);
  RadioButton3 = MakeRadio(GroupBox2, "RadioButton3", "Key 1 / ( Key 2 + Day )", 112, 16, 129);
  RadioButton4 = MakeRadio(GroupBox2, "RadioButton4", "Key 1 / ( Key 2 + Giorno )", 112, 40, 145);
  RadioButton5 = MakeRadio(GroupBox2, "RadioButton5", "Key 1 / ( Key 2 + Mese)", 264, 16, 137);
  RadioButton2 = MakeRadio(GroupBox2, "RadioButton2", "Key 1 / ( Key 2 + Ore )", 264, 40, 129);

  // Each option button's choice, on hover, as tarvolin-send sets it: by its
  // code's name (the relay, the reset) or number (the key formula).
  struct Choice {
    QRadioButton* button;
    std::int32_t TProgrammingSettings::*setting;
    std::int32_t code;
    bool byName;
  };
  for (const Choice& choice : {Choice{RadioButton7, &TProgrammingSettings::ResetMode, kResetManual, true},
                               Choice{RadioButton8, &TProgrammingSettings::ResetMode, kResetAuto, true},
                               Choice{RadioButton9, &TProgrammingSettings::RelayMode, kRelayMonostable, true},
                               Choice{RadioButton10, &TProgrammingSettings::RelayMode, kRelayBistable, true},
                               Choice{RadioButton1, &TProgrammingSettings::KeyMode, kKey1Over2, false},
                               Choice{RadioButton3, &TProgrammingSettings::KeyMode, kKey1Over2PlusDay, false},
                               Choice{RadioButton4, &TProgrammingSettings::KeyMode, kKey1Over2PlusGiorno, false},
                               Choice{RadioButton5, &TProgrammingSettings::KeyMode, kKey1Over2PlusMese, false},
                               Choice{RadioButton2, &TProgrammingSettings::KeyMode, kKey1Over2PlusOre, false}}) {
    const FrameField& carried = FieldOf(choice.setting);
    const char* code = carried.codes[choice.code - carried.min];
    choice.button->setToolTip(QString("%1: %2 (tarvolin-send --%3 %4)")
                                  .arg(QString::fromStdString(Capitalized(carried.meaning)), code, carried.name,
                                       choice.byName ? QString(code) : QString::number(choice.code)));
  }

  RadioButton11 = MakeRadio(client, "RadioButton11", "LPT_1", 8, 360, 65);
  RadioButton12 = MakeRadio(client, "RadioButton12", "LPT_2", 80, 360, 57);
  RadioButton11->setFont(t11);
  RadioButton12->setFont(t11);
  Grey(RadioButton11);
  Grey(RadioButton12);
  RadioButton11->setChecked(true);

  // Where a scaled screen draws a caption wider than the layout measured
  // (Tahoma stands in for the bitmap font there), the button grows to hold
  // it rather than cut its last letter.
  for (QRadioButton* button : client->findChildren<QRadioButton*>()) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const int textLeft = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button).left();
    const int needed =
        textLeft + static_cast<int>(std::ceil(QFontMetricsF(button->font()).horizontalAdvance(option.text))) + 1;
    button->resize(std::max(button->width(), needed), button->height());
  }

  OnSelected(RadioButton1, this, &TForm1::RadioButton1Click);
  OnSelected(RadioButton3, this, &TForm1::RadioButton3Click);
  OnSelected(RadioButton4, this, &TForm1::RadioButton4Click);
  OnSelected(RadioButton5, this, &TForm1::RadioButton5Click);
  OnSelected(RadioButton2, this, &TForm1::RadioButton2Click);
  OnSelected(RadioButton7, this, &TForm1::RadioButton7Click);
  OnSelected(RadioButton8, this, &TForm1::RadioButton8Click);
  OnSelected(RadioButton9, this, &TForm1::RadioButton9Click);
  OnSelected(RadioButton10, this, &TForm1::RadioButton10Click);
  OnSelected(RadioButton11, this, &TForm1::RadioButton11Click);
  OnSelected(RadioButton12, this, &TForm1::RadioButton12Click);
}

void TForm1::CreateGroups() {
  resetGroup_ = MakeGroup(this, {RadioButton7, RadioButton8});
  relayGroup_ = MakeGroup(this, {RadioButton9, RadioButton10});
  keyGroup_ = MakeGroup(this, {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5});
  portGroup_ = MakeGroup(this, {RadioButton11, RadioButton12});
  auto* arrowSelects = new ArrowSelects(this);
  for (QButtonGroup* group : {resetGroup_, relayGroup_, keyGroup_, portGroup_})
    for (QAbstractButton* button : group->buttons()) button->installEventFilter(arrowSelects);
  tabOrder_ = TabOrder({Button2, Giorno, Mese, Anno, Ore, Minuti, Day, GroupBox1, Delay, Button1, GroupBox2, GroupBox3,
                        RadioButton11, RadioButton12, KEY1, KEY2},
                       {{GroupBox1, resetGroup_}, {GroupBox2, keyGroup_}, {GroupBox3, relayGroup_}});
}

bool TForm1::focusNextPrevChild(bool next) {
  tabOrder_.Move(next);
  return true;
}

// The coupled group follows the codes; selecting its button runs that
// button's handler, just as a user's choice would.
void TForm1::ShowOptionCodes() {
  if (ProgrammingSettings->RelayMode == kRelayMonostable) RadioButton9->setChecked(true);
  if (ProgrammingSettings->RelayMode == kRelayBistable) RadioButton10->setChecked(true);
  if (ProgrammingSettings->ResetMode == kResetManual) RadioButton7->setChecked(true);
  if (ProgrammingSettings->ResetMode == kResetAuto) RadioButton8->setChecked(true);
}

void TForm1::Button1Click() {
  if (!RunInProgress() && ReadFields()) StartRun();
}

void TForm1::Button2Click() { close(); }
void TForm1::Exit1Click() { close(); }

void TForm1::RadioButton1Click() { ProgrammingSettings->SelectKeyMode(kKey1Over2); }
void TForm1::RadioButton3Click() { ProgrammingSettings->SelectKeyMode(kKey1Over2PlusDay); }
void TForm1::RadioButton4Click() { ProgrammingSettings->SelectKeyMode(kKey1Over2PlusGiorno); }
void TForm1::RadioButton5Click() { ProgrammingSettings->SelectKeyMode(kKey1Over2PlusMese); }
void TForm1::RadioButton2Click() { ProgrammingSettings->SelectKeyMode(kKey1Over2PlusOre); }

void TForm1::RadioButton7Click() {
  ProgrammingSettings->SelectResetMode(kResetManual);
  ShowOptionCodes();
}
void TForm1::RadioButton8Click() { ProgrammingSettings->SelectResetMode(kResetAuto); }
void TForm1::RadioButton9Click() { ProgrammingSettings->SelectRelayMode(kRelayMonostable); }
void TForm1::RadioButton10Click() {
  ProgrammingSettings->SelectRelayMode(kRelayBistable);
  ShowOptionCodes();
}

void TForm1::DelayChange() {
  ProgrammingSettings->SetDelayFactor(Delay->value());
  Delay->setToolTip(DelayFactorTip(Delay->value()));
}

void TForm1::RadioButton11Click() { StartPortChange(kLpt1Base); }
void TForm1::RadioButton12Click() { StartPortChange(kLpt2Base); }

// The claim may wait for another program: like a run, the change goes off the
// window's thread, one at a time.
void TForm1::StartPortChange(std::int32_t base) {
  if (busy_) return;  // the port shown is changed to when the work under way ends
  BeginBusy();
  work_.ChangePort(base, [this](const QString& failure) { EndPortChange(failure); });
  ShowPortChosen();
}

void TForm1::EndPortChange(const QString& failure) {
  EndBusy();
  if (!failure.isEmpty()) Tell(&TForm1::ShowError, failure.toStdString());
  AfterBusy();
}

// A close asked for during the work is not held up by a box: what the work
// found goes to standard error, and the window closes.
void TForm1::Tell(void (TForm1::*show)(const QString&), const std::string& text) {
  if (closeWhenWorkEnds_)
    SayAs(kWindowProgram, std::cerr, text);
  else
    (this->*show)(QString::fromStdString(text));
}

// While work goes on the window shows the busy cursor and drops all input but
// the way out; the About menu, whose boxes would have to wait, is greyed.
void TForm1::BeginBusy() {
  busy_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  About1->menuAction()->setEnabled(false);
  Port1->menuAction()->setEnabled(false);
  Pacing1->menuAction()->setEnabled(false);
  qApp->installEventFilter(&inputBlocker_);
}

void TForm1::EndBusy() {
  work_.Join();
  qApp->removeEventFilter(&inputBlocker_);
  About1->menuAction()->setEnabled(true);
  Port1->menuAction()->setEnabled(true);
  Pacing1->menuAction()->setEnabled(true);
  QApplication::restoreOverrideCursor();
  busy_ = false;
}

// A close asked for meanwhile acts now; a port shown but not yet changed to
// (set while busy, past the input filter) is changed to.
void TForm1::AfterBusy() {
  if (closeWhenWorkEnds_) {
    close();
    return;
  }
  if (!RadioButton11->isChecked() && !RadioButton12->isChecked()) return;  // a port of the menu
  const std::int32_t shown = RadioButton12->isChecked() ? kLpt2Base : kLpt1Base;
  if (shown != PortBase || work_.MenuPort()) StartPortChange(shown);
}

// The run's progress in the title, so it shows without the mouse; polled,
// as the run must never wait for the window.
void TForm1::ShowProgress(bool shown) {
  if (!shown || !progress_) {
    progressTimer_->stop();
    setWindowTitle(Title());
    return;
  }
  if (!progressTimer_->isActive()) progressTimer_->start();
  setWindowTitle(QString("%1 \u2013 %2 %").arg(Title()).arg(progress_->Percent()));
}

void TForm1::SetWindowNumber(int number) {
  windowNumber_ = number;
  placement_.SetNumber(number);
  setWindowTitle(Title());
}

// "Tarvolin", the port where it is one of the Port menu's, which window it
// is where another is open, and a close that waits for the work to end.
QString TForm1::Title() const {
  // A name from outside: one line.
  const PortEntry* chosen = work_.MenuPort();
  QString title =
      chosen ? QString("Tarvolin (%1)").arg(OneLine(QString::fromStdString(chosen->name))) : QString("Tarvolin");
  if (windowNumber_ > 1) title += QString(" \u2013 window %1").arg(windowNumber_);
  if (closeWhenWorkEnds_)
    title += RunInProgress() ? " \u2013 closes when the run ends" : " \u2013 closes when the port is set";
  return title;
}

void TForm1::ShowPortChosen() { setWindowTitle(Title()); }

// Looks at every port afresh each time the menu opens, off the window's
// thread: a port another program holds must not freeze the window.
void TForm1::Port1Show() {
  Port1->clear();
  Port1->addAction("Looking for ports\u2026")->setEnabled(false);
  portLookup_.Start([this](const std::vector<PortEntry>& entries) {
    ListPortsInMenu(*Port1, entries, *screen(), [this](const PortEntry& entry) { ChoosePort(entry); });
  });
}

// A standard port is chosen by its button, as designed; any other becomes
// the next run's port, with neither button selected.
void TForm1::ChoosePort(const PortEntry& entry) {
  if (busy_) return;
  const bool standard = entry.kind == &kParallelPortWire && (entry.what == "LPT1" || entry.what == "LPT2");
  if (standard) {
    (entry.what == "LPT1" ? RadioButton11 : RadioButton12)->setChecked(true);
    return;
  }
  portGroup_->setExclusive(false);
  RadioButton11->setChecked(false);
  RadioButton12->setChecked(false);
  portGroup_->setExclusive(true);
  work_.ChoosePort(entry);
  ShowPortChosen();
}

void TForm1::ShowPacing() {
  Counted1->setChecked(!paceByClock_);
  Clock1->setChecked(paceByClock_);
  Clock1->setText(
      QString("Clock, %1 ns an iteration...").arg(QString::fromStdString(IterationTimeText(picosecondsPerIteration_))));
}

void TForm1::Counted1Click() {
  paceByClock_ = false;
  ShowPacing();
}

// The time one loop iteration took on the PC the device was set up with,
// read as typed, as the sender reads --iteration-ns, the user's own decimal
// sign taken too: a field that dropped keystrokes would run another number
// than the one typed. A text that is
// no such time is said, and the dialog asks again with it; a dialog
// cancelled leaves the pacing as it was.
void TForm1::Clock1Click() {
  QString text = QString::fromStdString(IterationTimeText(picosecondsPerIteration_));
  // On two lines, so the dialog fits a small screen at a large scale.
  const QString prompt = QString("Time of one loop iteration on the PC\nthe device was set up with, %1 ns:")
                             .arg(QString::fromStdString(IterationRangeText()));
  for (;;) {
    bool ok = false;
    text = QInputDialog::getText(this, "Clock pacing", prompt, QLineEdit::Normal, text, &ok);
    if (!ok) break;
    const QString sign = QLocale().decimalPoint();
    const Result<std::int64_t> ps =
        ReadIterationTime(text.toStdString(), sign.size() == 1 && sign[0].unicode() < 0x80 ? sign[0].toLatin1() : '.');
    if (ps.ok()) {
      paceByClock_ = true;
      picosecondsPerIteration_ = ps.value();
      break;
    }
    ShowError(QString::fromStdString(ps.error()));
  }
  ShowPacing();
}

void TForm1::WebSite1Click() {
  QMessageBox box(QMessageBox::Warning, "Warning", "www.tarvolin.example     www.example.org/tarvolin", QMessageBox::Ok,
                  this);
  box.exec();
}

void TForm1::About2Click() {
  QMessageBox box(QMessageBox::Information, "Information", "Tarvolin programmer 1.0 - by the Tarvolin developers",
                  QMessageBox::Ok, this);
  box.exec();
}

// Reads the fields in the order the device's records were laid down, each
// stored at once; the first text that is no number stops the command.
bool TForm1::ReadFields() {
  // Pressing Program leaves the field that had the focus, whatever held the
  // focus since (a menu closed with Escape leaves it in the field): every
  // field keeps to its range before it is read.
  for (const auto& [field, target] : fields_) field->KeepInRange();
  for (const auto& [field, target] : fields_) {
    const std::string text = field->Text().toStdString();
    const auto value = ParseIntegerText(text);
    if (!value) {
      ShowError(QString::fromStdString(InvalidIntegerMessage(QuoteForBox(text, font()))));
      return false;
    }
    *ProgrammingSettings.*target = *value;
  }
  // Beneath the fields, the record itself refuses what no run may send.
  if (const std::string fault = OutOfRange(*ProgrammingSettings); !fault.empty()) {
    ShowError(QString::fromStdString(Capitalized(fault) + ". " + kNothingSent));
    return false;
  }
  return true;
}

// A run on the port chosen, off the window's thread; the worker gets copies,
// as the program-wide values stay the main thread's.
void TForm1::StartRun() {
  if (busy_) return;  // one run at a time, whatever the input filter lets through
  BeginBusy();
  const TProgrammingSettings settings = *ProgrammingSettings;
  progress_ = std::make_unique<RunProgress>(BuildFrame(settings), settings.DelayFactor, stopAsked_);
  ShowProgress(true);
  work_.Run({settings, paceByClock_, picosecondsPerIteration_}, *progress_,
            [this](const RunOutcome& outcome, const std::string& priorityNote) { EndRun(outcome, priorityNote); });
}

void TForm1::EndRun(const RunOutcome& outcome, const std::string& priorityNote) {
  EndBusy();
  progress_.reset();
  ShowProgress(false);
  // Only the way out of the program stops a run; it needs no box.
  if (!outcome.Sent() && outcome.outcome != RunReport::Outcome::Stopped) Tell(&TForm1::ShowError, outcome.error);
  if (!outcome.warning.empty()) Tell(&TForm1::ShowWarning, outcome.warning);
  // Said once a session: the user may grant real-time priority and run again.
  if (!priorityNote.empty() && !normalPrioritySaid_) {
    normalPrioritySaid_ = true;
    Tell(&TForm1::ShowInformation, priorityNote);
  }
  AfterBusy();
}

void TForm1::ShowError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), OneLine(text), QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);  // field text is shown as typed, never as markup
  box.exec();
}

void TForm1::ShowInformation(const QString& text) {
  QMessageBox box(QMessageBox::Information, QApplication::applicationName(), text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TForm1::ShowWarning(const QString& text) {
  QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // Taken at once, and seen to be: the button and the title say it.
    closeWhenWorkEnds_ = true;
    Button2->setText("Closing");
    Button2->setAccessibleName("Closing");
    Button2->setEnabled(false);
    setWindowTitle(Title());
    event->ignore();
    return;
  }
  event->accept();
}
