// The places among the joins in progress: a join holds one from its accept until its first frame
// has been read, so that the advertiser bounds how many are under way.
#pragma once

#include "base/waiting_places.h"

namespace quorvane::lan {

using JoinSlot = WaitingPlace;
using JoinPlaces = WaitingPlaces;

}  // namespace quorvane::lan
