// One entry of a game list: a raw game record and the list it came from.
#pragma once

#include "protocol/bytes.h"

namespace quorvane::protocol {

struct RawGame {
  Bytes packet;              // the raw record, hex-decoded
  bool isTolvaLink = false;  // true for the text list, false for the JSON list
};

}  // namespace quorvane::protocol
