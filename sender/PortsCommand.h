#pragma once

#include <ostream>
#include <string>

#include <vector>

#include "parallel_port/PortSurvey.h"
#include "usb_adapter/UsbAdapters.h"

// Prints every kind's ports (the survey's, the USB adapters' channels, a
// row each, as the Port menu lists them) as an aligned table or as
// tab-separated values with a header line (the survey's notes as "#"
// lines). 0 when at least one port or channel is usable.
int RunPorts(const PortSurvey& survey, const std::vector<UsbAdapter>& adapters, const std::string& format,
             std::ostream& out);
