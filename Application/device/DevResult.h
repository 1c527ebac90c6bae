// Result of every device command.
#pragma once
#include <cstdint>

namespace dev {

enum DevResult : std::uint8_t {
  ResOk = 0,
  ResAborted = 1,           // cancel flag, or a reply of the wrong kind
  ResWrongReplyType = 2,    // touch-point reply of the wrong kind
  ResNotOpen = 3,
  ResReadFailed = 4,        // read failed or timed out
  ResWriteFailed = 5,
  ResNoBuffer = 6,          // driver interface only
  ResBadAckValue = 7,
  ResShortReply = 8,
  ResBadImage = 9,
  ResNoAck = 10,
  ResBadFormat = 11,
  ResNotAvailable = 12,     // driver interface only
  ResSizeOutOfRange = 13,
  ResSspFailed = 16,
};

}  // namespace dev
