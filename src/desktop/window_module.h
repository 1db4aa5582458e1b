// The boundary between the program and its window module: plain C functions, so that the module
// can be loaded with dlopen and looked up by name.
#pragma once

// The symbols keep the C style of the names they are looked up by.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" {

// What the player's close must ask first, or null or empty: closing goes ahead.
typedef const char* (*quorvane_close_question)(void);

// Runs the window until it is closed; 0 when no display can be opened, 1 otherwise.
int quorvane_window_run(const char* title, const char* url, int width, int height, int resizable,
                        int debug, quorvane_close_question question);
// Asks an open window to close; safe from any thread.
void quorvane_window_close();
// Brings an open window to the front; safe from any thread.
void quorvane_window_present();

}  // extern "C"
// NOLINTEND(readability-identifier-naming)
