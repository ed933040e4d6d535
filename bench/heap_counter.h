#pragma once
// Live and peak heap bytes of the whole process, counted by the malloc
// family this benchmark puts in front of the C library's (so allocations of
// every library, FreeImage and curl included, are seen).

#include <cstddef>

namespace orvessa::bench {

std::size_t liveHeapBytes();
// The most live bytes since the last reset.
std::size_t peakHeapBytes();
// Starts a new peak at the current live bytes.
void resetPeakHeap();

}  // namespace orvessa::bench
