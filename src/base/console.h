// What the program says to whoever started it.
#pragma once

#include <string_view>

namespace quorvane {

// Windows: the client is built for the window subsystem and starts without a console. For what
// it prints (--help, --version, --headless's log) it joins the console of the program that
// started it, when there is one and its output was not sent elsewhere. Elsewhere: nothing to do.
void UseParentConsole();

// UTF-8 text to the standard output or error. On Windows a console is written as text (wide
// characters, whatever its code page), anything else as the bytes given.
void PrintOut(std::string_view text);
void PrintError(std::string_view text);

}  // namespace quorvane
