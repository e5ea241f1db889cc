#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <vector>

#include "parallel_port/PortSurvey.h"
#include "usb_adapter/UsbAdapters.h"
#include "wires/WireKind.h"

// One port a user may choose from a list, as its kind's row lists it (every
// parallel port the kernel lists, every FTDI adapter channel), and as
// `tarvolin-send ports` shows them.
struct PortEntry {
  WireKind kind = nullptr;
  std::string name;  // "parport0 at 0x378", "usb:FAKE0001:B"
  // "LPT1" or "LPT2" where a parallel port is one of the two standard
  // ones, "FT2232H channel B", or empty.
  std::string what;
  bool usable = false;
  std::string state;  // "usable", or why not and what to do about it
  // The port in its kind's own terms, as a request for it holds it (a data
  // register's address, an adapter's channel).
  std::any port;
  // As `tarvolin-send ports` lists it: its own name ("parport0",
  // "usb:FAKE0001:B"), the addresses it has, its device file, and its
  // modes ("-" where there are none).
  std::string listedName;
  std::string addresses;
  std::string device;
  std::string modes;
};

// What was found of every kind of port.
struct FoundPorts {
  PortSurvey parallel;
  std::vector<UsbAdapter> adapters;
};

// For a parallel port that cannot be used: the adapter channels a run could
// go to instead, and the menu item that chooses each; empty when there are none.
std::string AdapterHint(const std::vector<UsbAdapter>& adapters, const std::string& menu);
