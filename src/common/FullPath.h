// Full file names for messages and for files that must not move when the
// working folder changes. Pure text work: touches no file.
#pragma once

#include <string>

// The name as given when it is absolute, else the working folder, '/' and the name.
std::string FullPath(const std::string& fileName);
