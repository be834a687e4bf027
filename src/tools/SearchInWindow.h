// The equipment search as the console starts it: the search window comes up with an empty
// report, the ports the settings dialog lists are searched first to last, and the report is
// written into the window while the console goes on handling its messages.
#pragma once

#include "EquipmentSearch.h"

class TCommPort;
class TFrmSearch;
class TSetF;

// Without a port there is nothing to search with: the report says only that the search is done.
void RunSearchInWindow(TFrmSearch& window, const TSetF& dialog, TCommPort* port,
                       const SentBytes& sent);
