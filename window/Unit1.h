#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "port/PortWriter.h"
#include "programming/ClockWaiter.h"
#include "programming/MonotonicClock.h"
#include "programming/ProgrammingSettings.h"
#include "programming/RunProgress.h"
#include "programming/Waiter.h"
#include "window/InputBlocker.h"
#include "window/PortLookup.h"
#include "window/TabOrder.h"
#include "window/WindowPlacement.h"
#include "window/WindowWork.h"
#include "wires/PortEntries.h"
#include "wires/RunOutcome.h"

class JpegPicture;
class QAbstractButton;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class SpinField;

// The one window. Its handlers turn events into calls on the program-wide
// settings, the port selection and the run; a run or a port change goes on a
// worker (WindowWork) while the window keeps painting and takes no input but
// the way out, which acts when the work has ended.
class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  // stopAsked, where given, is asked between every two writes of a run
  // whether the run must stop now, from the run's own thread.
  TForm1(PortWriter& port, Waiter& wait, MonotonicClock& clock, std::function<bool()> stopAsked = {},
         WindowReach reach = {});
  ~TForm1() override;

  // A second window open beside the first (number 2, and so on) is placed
  // a step down and right of the designed place and named so in its title.
  void SetWindowNumber(int number);

  bool RunInProgress() const { return progress_ != nullptr; }
  // A run or a port change is under way.
  bool Busy() const { return busy_; }
  // For an end of the program that cannot wait for the message loop (a stop
  // signal, a lost display): stops a run under way between two writes, which
  // leaves the lines at rest and then at the closing level, and waits for it
  // or for a port change to end.
  void StopRunAndWait();

  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11, *Label12,
      *Label13, *Label14;
  SpinField *Day, *Giorno, *Mese, *Anno, *Ore, *Minuti, *KEY1, *KEY2;
  QPushButton *Button1, *Button2;
  QSlider* Delay;
  QGroupBox *GroupBox1, *GroupBox2, *GroupBox3;
  QRadioButton *RadioButton1, *RadioButton2, *RadioButton3, *RadioButton4, *RadioButton5, *RadioButton7, *RadioButton8,
      *RadioButton9, *RadioButton10, *RadioButton11, *RadioButton12;
  JpegPicture *Image1, *Image4, *Image5, *Image6;
  QMenuBar* MainMenu1;
  QMenu *N1, *Port1, *Pacing1, *About1;
  QAction *Counted1, *Clock1;
  QAction *Exit1, *WebSite1, *About2;

 public slots:
  void Button1Click();
  void Button2Click();
  void Exit1Click();
  void RadioButton1Click();
  void RadioButton3Click();
  void RadioButton4Click();
  void RadioButton5Click();
  void RadioButton2Click();
  void RadioButton7Click();
  void RadioButton8Click();
  void RadioButton9Click();
  void RadioButton10Click();
  void DelayChange();
  void RadioButton11Click();
  void RadioButton12Click();
  void WebSite1Click();
  void About2Click();
  void Port1Show();
  void Counted1Click();
  void Clock1Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void CreateControls(QWidget* client);
  void CreateMenu();
  void CreateGroups();
  void ShowOptionCodes();
  bool ReadFields();
  void StartRun();
  void ChoosePort(const PortEntry& entry);
  void ShowPortChosen();
  QString Title() const;
  void ShowPacing();
  void EndRun(const RunOutcome& outcome, const std::string& priorityNote);
  void StartPortChange(std::int32_t base);
  void EndPortChange(const QString& failure);
  void BeginBusy();
  void EndBusy();
  void AfterBusy();
  void ShowProgress(bool shown);
  void ShowError(const QString& text);
  void ShowWarning(const QString& text);
  void ShowInformation(const QString& text);
  // Shows text by show, or on standard error once a close waits on the work.
  void Tell(void (TForm1::*show)(const QString&), const std::string& text);

  // Each number field and the setting it fills, in the order they are read.
  std::vector<std::pair<SpinField*, std::int32_t TProgrammingSettings::*>> fields_;
  // The four independent option groups: each exclusive within itself only.
  QButtonGroup *resetGroup_, *relayGroup_, *keyGroup_, *portGroup_;
  TabOrder tabOrder_;

  PortWriter& port_;
  Waiter& wait_;
  MonotonicClock& clock_;
  std::function<bool()> stopAsked_;
  WindowReach reach_;
  // Counted loops, as designed, or the clock at this time per iteration.
  bool paceByClock_ = false;
  std::int64_t picosecondsPerIteration_ = kReferencePicosecondsPerIteration;
  bool normalPrioritySaid_ = false;
  InputBlocker inputBlocker_;
  WindowWork work_;
  PortLookup portLookup_;
  std::unique_ptr<RunProgress> progress_;
  QTimer* progressTimer_;
  bool busy_ = false;
  bool closeWhenWorkEnds_ = false;
  int windowNumber_ = 1;
  WindowPlacement placement_;
};
