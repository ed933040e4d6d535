#pragma once
// Live and peak heap bytes of the whole process, counted by the malloc
// family this benchmark puts in front of the C library's (so allocations of
// every library, FreeImage and curl included, are seen).

#include <cstdint>

namespace orvessa::bench {

std::int64_t liveHeapBytes();
// The most live bytes since the last reset.
std::int64_t peakHeapBytes();
// Starts a new peak at the current live bytes.
void resetPeakHeap();
// Counting costs every allocation a few atomic steps: off while a speed is
// measured. Blocks freed meanwhile stay counted, which shifts the live bytes
// but never a peak measured from them.
void countHeap(bool on);

}  // namespace orvessa::bench
