// The console as the program entry starts it, living in a folder of its own: its settings file
// and log lie there, the kernel's serial devices are looked for in a tree under it (empty until a
// device is added to it), and other programs' hold on a port in a lock folder of its own. The
// program around it is the test's or the benchmark's: the console's close does not end it.
#pragma once

#include <filesystem>

#include "ConsoleApp.h"

// Makes the folders the console looks into and returns the set-up that points it at them.
ConsoleSetup ConsoleSetupIn(const std::filesystem::path& folder);
