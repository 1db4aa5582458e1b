// Checks of what the code itself must never get into, kept in the builds made to find faults
// (debug and the sanitizers') and gone from the release: a broken one names itself and stops
// the program there, with the stack in the report.
#pragma once

namespace quorvane {

[[noreturn]] void ExpectationBroken(const char* what, const char* file, int line);

}  // namespace quorvane

#ifdef NDEBUG
#define QUORVANE_EXPECT(condition) ((void)0)
#else
#define QUORVANE_EXPECT(condition) \
  ((condition) ? (void)0 : ::quorvane::ExpectationBroken(#condition, __FILE__, __LINE__))
#endif
