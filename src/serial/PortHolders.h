// Processes that merely have a serial device open, beyond those that flock it, set TIOCEXCL or
// make a lock file (LockFiles.h): a terminal program that opened the line plainly. /proc shows
// each descriptor of a process as a link to the path of what it opened, so the search reads
// those links and compares them with the device node's path: it opens, stats and follows
// nothing of the other processes' (a stat would wait on another process's hung network file),
// and costs a few milliseconds with a thousand processes. A process of another user is visible
// through /proc only to root.
#pragma once

#include <string>

// Whether a process other than this one has the device node (a path with no links in it, as
// realpath gives it) open, as far as /proc lets us see.
bool AnotherProcessHasOpen(const std::string& procRoot, const std::string& nodePath);
