#include "imaging/buffer/pxmemory.h"

#include <cstdint>
#include <cstdlib>

#include "platform/system.h"

namespace px {

namespace {

constexpr size_t kHeader = 16;  // keeps the block 16-byte aligned; the tag is its last byte
constexpr size_t kAutoHeapLimit = 1048576;
enum : uint8_t { kTagHeap = 1, kTagSystem = 2 };

std::function<bool(size_t)>& FailureHook() {
  static std::function<bool(size_t)> hook;
  return hook;
}

void* Tagged(void* raw, uint8_t tag) {
  if (!raw) return nullptr;
  auto* block = static_cast<uint8_t*>(raw) + kHeader;
  block[-1] = tag;
  return block;
}

void* FromHeap(size_t size) {
  if (size > SIZE_MAX - kHeader) return nullptr;
  return Tagged(std::malloc(size + kHeader), kTagHeap);
}

// Pictures this large are written whole soon after: huge pages make that cheaper.
constexpr size_t kHugePagesFrom = size_t{8} << 20;

void* FromSystem(size_t size) {
  if (size > SIZE_MAX - kHeader) return nullptr;
  void* raw = std::calloc(1, size + kHeader);
  if (raw && size >= kHugePagesFrom) AdviseHugePages(raw, size + kHeader);
  return Tagged(raw, kTagSystem);
}

}  // namespace

void SetPxAllocationFailureHook(std::function<bool(size_t)> hook) { FailureHook() = std::move(hook); }

void* PxAllocate(size_t size, TPxMemoryAllocator allocator) {
  if (FailureHook() && FailureHook()(size)) return nullptr;
  switch (allocator) {
    case pxmaVCL: return FromHeap(size);
    case pxmaSystem: return FromSystem(size);
    case pxmaAuto:
    default:
      if (size < kAutoHeapLimit) {
        if (void* p = FromHeap(size)) return p;
      }
      return FromSystem(size);
  }
}

void* PxAllocateZeroed(size_t size) {
  if (FailureHook() && FailureHook()(size)) return nullptr;
  return FromSystem(size);
}

void PxFree(void* block) {
  if (!block) return;
  // Both sources are the C heap here; the tag still says where the block came from.
  std::free(static_cast<uint8_t*>(block) - kHeader);
}

}  // namespace px
