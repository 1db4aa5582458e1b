// The places among the joins in progress: a place is held from the accept of a join until its
// first frame has been read (or the join failed), so that the advertiser bounds how many are
// under way. A new join always gets a place: when all are taken, the oldest join still waiting
// for its first frame gives its place up and is closed. The game sends its join as soon as it
// connects, so idle connections of someone else can never lock it out.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace quorvane::lan {

class JoinPlaces;

class JoinSlot {
 public:
  JoinSlot() = default;  // holds no place
  JoinSlot(std::shared_ptr<JoinPlaces> places, std::uint64_t id)
      : places_(std::move(places)), id_(id) {}
  JoinSlot(JoinSlot&& other) noexcept = default;
  JoinSlot& operator=(JoinSlot&& other) noexcept {
    if (this != &other) {
      Release();
      places_ = std::move(other.places_);
      id_ = other.id_;
    }
    return *this;
  }
  ~JoinSlot() { Release(); }

  // What closes the join when its place is taken from it; without one, the place is only freed.
  // Called at most once, from another thread, while the slot still holds its place.
  void OnEvicted(std::function<void()> close);
  // Gives the place back; idempotent.
  void Release();

 private:
  std::shared_ptr<JoinPlaces> places_;
  std::uint64_t id_ = 0;
};

class JoinPlaces : public std::enable_shared_from_this<JoinPlaces> {
 public:
  explicit JoinPlaces(size_t capacity) : capacity_(capacity) {}

  struct Taken {
    JoinSlot slot;
    bool evicted = false;  // the oldest waiting join had to give its place up
  };
  Taken Take();
  size_t InUse();

 private:
  friend class JoinSlot;
  struct Place {
    std::uint64_t id;
    std::function<void()> close;
  };
  void SetClose(std::uint64_t id, std::function<void()> close);
  void Release(std::uint64_t id);

  const size_t capacity_;
  std::mutex mu_;
  std::list<Place> places_;  // oldest first
  std::uint64_t nextId_ = 1;
};

inline void JoinSlot::OnEvicted(std::function<void()> close) {
  if (places_) places_->SetClose(id_, std::move(close));
}

inline void JoinSlot::Release() {
  if (places_) places_->Release(id_);
  places_.reset();
}

inline JoinPlaces::Taken JoinPlaces::Take() {
  std::function<void()> close;
  Taken taken;
  {
    std::lock_guard lock(mu_);
    if (capacity_ == 0) return taken;
    if (places_.size() >= capacity_) {
      close = std::move(places_.front().close);
      places_.pop_front();
      taken.evicted = true;
    }
    places_.push_back(Place{nextId_, nullptr});
    taken.slot = JoinSlot(shared_from_this(), nextId_++);
  }
  if (close) close();  // outside the lock: closing may release other slots
  return taken;
}

inline size_t JoinPlaces::InUse() {
  std::lock_guard lock(mu_);
  return places_.size();
}

inline void JoinPlaces::SetClose(std::uint64_t id, std::function<void()> close) {
  std::lock_guard lock(mu_);
  for (Place& p : places_) {
    if (p.id == id) p.close = std::move(close);
  }
}

inline void JoinPlaces::Release(std::uint64_t id) {
  std::lock_guard lock(mu_);
  places_.remove_if([id](const Place& p) { return p.id == id; });
}

}  // namespace quorvane::lan
