// The equipment search as the console starts it: the search window comes up with an empty
// report, the ports the settings dialog lists are searched first to last, and the report is
// written into the window while the console goes on handling its messages.
#pragma once

#include <functional>

#include "EquipmentSearch.h"

class TCommPort;
class TFrmSearch;
class TSetF;

// Without a port there is nothing to search with: the report says only that the search is done.
// The search stops where it is once `stop` holds after the console has handled its messages.
void RunSearchInWindow(TFrmSearch& window, const TSetF& dialog, TCommPort* port,
                       const SentBytes& sent, const std::function<bool()>& stop);
