#include "heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void added(void* block) {
  if (!block) return;
  const std::size_t now = live.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) +
                          malloc_usable_size(block);
  std::size_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void removed(void* block) {
  if (block) live.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
}

}  // namespace

namespace orvessa::bench {

std::size_t liveHeapBytes() { return live.load(); }
std::size_t peakHeapBytes() { return peak.load(); }
void resetPeakHeap() { peak.store(live.load()); }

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
  const std::size_t before = old ? malloc_usable_size(old) : 0;
  void* block = __libc_realloc(old, size);
  if (block) {
    live.fetch_sub(before, std::memory_order_relaxed);
    added(block);
  } else if (size == 0) {
    live.fetch_sub(before, std::memory_order_relaxed);  // freed
  }
  return block;
}

void free(void* block) {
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
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (!block && size) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(std::size_t size) { return memalign(4096, size); }

}  // extern "C"
