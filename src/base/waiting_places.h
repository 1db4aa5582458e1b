// A bounded number of places for connections that wait for their first words (a join's first
// frame, an HTTP request): a place is held from the accept until they have arrived (or the
// connection failed). A newcomer always gets a place: when all are taken, the oldest waiting
// connection gives its place up and is closed. Whoever speaks at once (the game's join, the
// page's request) thus always gets in, and idle connections of someone else never lock it out.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace quorvane {

class WaitingPlaces;

class WaitingPlace {
 public:
  WaitingPlace() = default;  // holds no place
  WaitingPlace(std::shared_ptr<WaitingPlaces> places, std::uint64_t id)
      : places_(std::move(places)), id_(id) {}
  WaitingPlace(WaitingPlace&& other) noexcept = default;
  WaitingPlace& operator=(WaitingPlace&& other) noexcept {
    if (this != &other) {
      Release();
      places_ = std::move(other.places_);
      id_ = other.id_;
    }
    return *this;
  }
  ~WaitingPlace() { Release(); }

  // What closes the connection when its place is taken from it; without one, the place is only
  // freed. Called at most once, from another thread, while the slot still holds its place.
  void OnEvicted(std::function<void()> close);
  // Gives the place back; idempotent.
  void Release();

 private:
  std::shared_ptr<WaitingPlaces> places_;
  std::uint64_t id_ = 0;
};

class WaitingPlaces : public std::enable_shared_from_this<WaitingPlaces> {
 public:
  explicit WaitingPlaces(size_t capacity) : capacity_(capacity) {}

  struct Taken {
    WaitingPlace slot;
    bool evicted = false;  // the oldest waiting connection had to give its place up
  };
  Taken Take();
  size_t InUse();

 private:
  friend class WaitingPlace;
  struct Place {
    std::uint64_t id;
    std::function<void()> close;
  };
  void setClose(std::uint64_t id, std::function<void()> close);
  void release(std::uint64_t id);

  const size_t capacity_;
  std::mutex mu_;
  std::list<Place> places_;  // oldest first
  std::uint64_t nextId_ = 1;
};

inline void WaitingPlace::OnEvicted(std::function<void()> close) {
  if (places_) places_->setClose(id_, std::move(close));
}

inline void WaitingPlace::Release() {
  if (places_) places_->release(id_);
  places_.reset();
}

inline WaitingPlaces::Taken WaitingPlaces::Take() {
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
    taken.slot = WaitingPlace(shared_from_this(), nextId_++);
  }
  if (close) close();  // outside the lock: closing may release other slots
  return taken;
}

inline size_t WaitingPlaces::InUse() {
  std::lock_guard lock(mu_);
  return places_.size();
}

inline void WaitingPlaces::setClose(std::uint64_t id, std::function<void()> close) {
  std::lock_guard lock(mu_);
  for (Place& p : places_) {
    if (p.id == id) {
      p.close = std::move(close);
      return;  // ids are never used twice
    }
  }
}

inline void WaitingPlaces::release(std::uint64_t id) {
  std::lock_guard lock(mu_);
  places_.remove_if([id](const Place& p) { return p.id == id; });
}

}  // namespace quorvane
