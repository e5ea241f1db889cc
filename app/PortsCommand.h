#pragma once

#include <ostream>
#include <string>

#include "port/PortSurvey.h"

// Prints the survey as an aligned table or as tab-separated values with a
// header line (notes as "#" lines). 0 when at least one port is usable.
int RunPorts(const PortSurvey& survey, const std::string& format, std::ostream& out);
