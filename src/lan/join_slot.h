// A place among the joins in progress: held from the accept of a join until its first frame has
// been read (or the join failed), so that the advertiser can bound how many are under way.
#pragma once

#include <atomic>
#include <memory>

namespace quorvane::lan {

class JoinSlot {
 public:
  JoinSlot() = default;  // holds no place
  explicit JoinSlot(std::shared_ptr<std::atomic<int>> inProgress)
      : inProgress_(std::move(inProgress)) {}
  JoinSlot(JoinSlot&& other) noexcept = default;
  JoinSlot& operator=(JoinSlot&& other) noexcept {
    if (this != &other) {
      Release();
      inProgress_ = std::move(other.inProgress_);
    }
    return *this;
  }
  ~JoinSlot() { Release(); }

  // Gives the place back; idempotent.
  void Release() {
    if (inProgress_) --*inProgress_;
    inProgress_.reset();
  }

 private:
  std::shared_ptr<std::atomic<int>> inProgress_;
};

}  // namespace quorvane::lan
