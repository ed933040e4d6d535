/*
 * Puts counting wrappers over the C library's allocator, reached through its __libc_ entry points
 * because a call to malloc from here would come back into the wrapper. Blocks handed out go
 * through added and blocks given back through removed, both working on the same atomic counters.
 * Sizes are the usable ones, which can be read again from the pointer at release, so both sides
 * move the count by the same amount.
 */
#include "heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

// Signed: a block counted only when freed takes the count below the truth.
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};
std::atomic<bool> counting{true};

void added(void* block) {
  if (!block || !counting.load(std::memory_order_relaxed)) return;
  const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
  const std::int64_t now = live.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once another thread has stored a higher peak:
  // with now 500 and seen 300, a rival's 600 stops it.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void removed(void* block) {
  if (block && counting.load(std::memory_order_relaxed)) live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}

}  // namespace

namespace orvessa::bench {

std::int64_t liveHeapBytes() { return live.load(); }
std::int64_t peakHeapBytes() { return peak.load(); }
void resetPeakHeap() { peak.store(live.load()); }
void countHeap(bool on) { counting.store(on); }

}  // namespace orvessa::bench

// The executable's definitions come first for every library of the process.
extern "C" {

void* malloc(std::size_t size) {
  void* block = __libc_malloc(size);
  added(block);
  return block;
}

void* calloc(std::size_t count, std::size_t size) {
  void* block = __libc_calloc(count, size);
  added(block);
  return block;
}

void* realloc(void* old, std::size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return __libc_realloc(old, size);
  // Read before the call, since old may no longer be valid after it.
  const auto before = static_cast<std::int64_t>(old ? malloc_usable_size(old) : 0);
  void* block = __libc_realloc(old, size);
  // When a nonzero size fails, the old block is still allocated and the count stays as it was.
  if (block) {
    live.fetch_sub(before, std::memory_order_relaxed);
    added(block);
  } else if (size == 0) {
    live.fetch_sub(before, std::memory_order_relaxed);  // freed
  }
  return block;
}

void free(void* block) {
  // Counted first: the size cannot be read from a freed block.
  removed(block);
  __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) {
  void* block = __libc_memalign(alignment, size);
  added(block);
  return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  // A power of two shares no bit with its predecessor: 32 & 31 is 0, while 24 & 23 is 16 and gives
  // EINVAL.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (!block && size) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(std::size_t size) { return memalign(4096, size); }

}  // extern "C"
