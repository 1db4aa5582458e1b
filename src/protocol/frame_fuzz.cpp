// Fuzzes the frame reader over a stream cut into pieces of every size: whatever arrives, each
// frame read is whole and as long as its length field says.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "protocol/frame.h"

namespace {

// Hands out the input in pieces whose sizes come from the input's first bytes.
class ChoppedStream : public quorvane::ByteSource {
 public:
  ChoppedStream(const std::uint8_t* data, size_t size) {
    size_t n = size > 0 ? std::min<size_t>(data[0], size - 1) : 0;
    cuts_.assign(data + (size > 0 ? 1 : 0), data + (size > 0 ? 1 : 0) + n);
    rest_ = std::span(data, size).subspan(size > 0 ? 1 + n : 0);
  }
  quorvane::Result<size_t> ReadSome(std::span<std::uint8_t> buffer) override {
    if (rest_.empty()) return 0;
    size_t piece =
        cuts_.empty() ? rest_.size() : std::max<size_t>(1, cuts_[next_++ % cuts_.size()]);
    size_t n = std::min({piece, buffer.size(), rest_.size()});
    std::copy_n(rest_.begin(), n, buffer.begin());
    rest_ = rest_.subspan(n);
    return n;
  }

 private:
  std::vector<std::uint8_t> cuts_;
  size_t next_ = 0;
  std::span<const std::uint8_t> rest_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  ChoppedStream stream(data, size);
  while (true) {
    auto frame = quorvane::protocol::ReadPacket(stream);
    if (!frame) return 0;
    if (frame->size() < quorvane::protocol::kHeaderSize ||
        quorvane::protocol::FrameLength(*frame) != frame->size()) {
      std::abort();
    }
  }
}
