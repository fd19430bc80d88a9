#pragma once

#include <cstddef>
#include <functional>

#include "imaging/buffer/pixel_format.h"

namespace px {

// Allocates a pixel block with the given allocator. pxmaVCL takes the run-time heap,
// pxmaSystem zero-initialised system memory, pxmaAuto the heap below 1 MiB (falling back
// to system memory) and system memory above. A tag byte before the block records the
// source so that PxFree releases it the same way. nullptr on failure.
void* PxAllocate(size_t size, TPxMemoryAllocator allocator);
// Zero-initialised system memory, as fragments use.
void* PxAllocateZeroed(size_t size);
void PxFree(void* block);

// Lets tests make allocations fail: the hook sees each requested size and returns true
// to refuse it. An empty hook restores normal behaviour.
void SetPxAllocationFailureHook(std::function<bool(size_t)> hook);

}  // namespace px
