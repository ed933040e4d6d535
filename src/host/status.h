#pragma once
// The status codes the control's operations return.

#include <cstdint>

namespace orvessa::host {

using HResult = std::int32_t;

inline constexpr HResult S_OK = 0;
inline constexpr HResult S_FALSE = 1;
inline constexpr HResult E_FAIL = static_cast<HResult>(0x80004005u);

}  // namespace orvessa::host
