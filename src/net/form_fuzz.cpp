// Fuzzes the form decoder: whatever it decodes, encoding it again and decoding that gives the
// same form back.
#include <cstdlib>

#include "net/form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace quorvane;
  Form form = DecodeForm(std::string_view(reinterpret_cast<const char*>(data), size));
  if (DecodeForm(EncodeForm(form)) != form) std::abort();
  return 0;
}
