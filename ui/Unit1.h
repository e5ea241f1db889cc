#pragma once

#include <QMainWindow>
#include <thread>
#include <vector>

#include "port/PortWriter.h"
#include "programming/MonotonicClock.h"
#include "programming/ProgramDevice.h"
#include "programming/Waiter.h"
#include "ui/InputBlocker.h"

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
class SpinField;

// The one window. Its handlers turn events into calls on the program-wide
// settings, the port selection and the run; a run goes on a worker thread
// while the window keeps painting and takes no input.
class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  TForm1(PortWriter& port, Waiter& wait, MonotonicClock& clock);
  ~TForm1() override;

  bool RunInProgress() const { return running_; }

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
  QMenu *N1, *About1;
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

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void CreateControls(QWidget* client);
  void CreateMenu();
  void CreateGroups();
  QWidget* TabStopAt(QWidget* entry) const;
  void ShowOptionCodes();
  bool ReadFields();
  void StartRun();
  void EndRun(const RunReport& report, const std::string& timingWarning);
  void ShowError(const QString& text);
  void ShowWarning(const QString& text);

  // The four independent option groups: each exclusive within itself only.
  QButtonGroup *resetGroup_, *relayGroup_, *keyGroup_, *portGroup_;
  // Controls in tab order; a group box stands for its buttons.
  std::vector<QWidget*> tabOrder_;

  PortWriter& port_;
  Waiter& wait_;
  MonotonicClock& clock_;
  InputBlocker inputBlocker_;
  std::thread worker_;
  bool running_ = false;
  bool closeWhenRunEnds_ = false;
};
