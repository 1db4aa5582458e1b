#include <cstdio>

#include "base/console.h"

namespace quorvane {
namespace {

void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

// A terminal's program prints to the descriptors it was given.
void UseParentConsole() {}

void PrintOut(std::string_view text) { Print(stdout, text); }
void PrintError(std::string_view text) { Print(stderr, text); }

}  // namespace quorvane
