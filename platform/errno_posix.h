// Inside the POSIX side of the platform layer: errno as the layer's codes.
#pragma once

#include "platform/error_codes.h"

namespace platform {

// The Windows system error number that stands for errno value e.
ErrorCode ErrorOfErrno(int e);

}  // namespace platform
