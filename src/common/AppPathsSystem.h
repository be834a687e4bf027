// What the system says about where the program's files may go, one file per system
// (AppPathsPosix.cpp, AppPathsWin32.cpp); AppPaths.cpp holds the rule that uses it. Names are
// UTF-8; an answer the system cannot give is empty.
#pragma once

#include <string>

// The full name of the running executable.
std::string RunningExecutable();

// The user's configuration folder, in which the program keeps a folder of its own.
std::string UserConfigFolder();

// Whether the program may keep its settings and log in this folder (ending in a separator).
bool MayKeepFilesIn(const std::string& folder);
