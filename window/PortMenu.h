#pragma once

#include <functional>
#include <vector>

#include "wires/PortEntries.h"

class QMenu;
class QScreen;

// Fills the Port menu with every port as `tarvolin-send ports` lists them;
// one that cannot be used now is greyed, with its reason. Choosing one
// calls choose with it. An item too wide for screen goes on in grey lines
// below it.
void ListPortsInMenu(QMenu& menu, const std::vector<PortEntry>& entries, const QScreen& screen,
                     const std::function<void(const PortEntry&)>& choose);
