#pragma once

#include <vector>

#include "usb_adapter/MpsseLink.h"
#include "usb_adapter/UsbAdapters.h"

// The FTDI adapters on the USB buses, through libftdi: chip, serial where
// this user may read it, and otherwise why not.
std::vector<UsbAdapter> ListFtdiAdapters();

// Opens the chosen channel (libftdi detaches a kernel ftdi_sio driver bound
// to it), puts it in MPSSE mode, checks the command processor answers, and
// sets its clock for the run.
MpsseLinkOpening OpenFtdiMpsse(const ChosenAdapter& chosen);
