// Result of every device command.
#pragma once
#include <cstdint>

namespace dev {

enum DevResult : std::int32_t {
  ResOk = 0,
  ResAborted = 1,     // cancel flag, or a reply of the wrong kind
  ResWrongReply = 2,  // touch-point reply of the wrong kind
  ResNotOpen = 3,
  ResReadFailed = 4,  // read failed or timed out
  ResWriteFailed = 5,
  ResNoBuffer = 6,  // driver interface only
  ResBadAckValue = 7,
  ResShortReply = 8,
  ResBadImage = 9,
  ResNoAck = 10,
  ResBadFormat = 11,
  ResUnsupported = 12,  // driver interface only
  ResBadSize = 13,
  ResSspFailed = 16,
};

}  // namespace dev
