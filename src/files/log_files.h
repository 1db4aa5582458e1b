// The log's files, for a program that may have no terminal to show its log.
#pragma once

#include <string>

#include "base/clock.h"

namespace quorvane {

// The log of a program that may have no terminal to show it (on Windows, started from the Start
// menu or at sign-in): a file for each day it starts, in `folder` ("quorvane-YYYY-MM-DD.log"),
// and files of that name older than `keepDays` days removed. Fails when the folder cannot be made
// or the file opened.
bool KeepLogFiles(const std::string& folder, int keepDays, const Clock& clock = SystemClock());

}  // namespace quorvane
