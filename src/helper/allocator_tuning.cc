/*
 * Applies the glibc mallopt settings and heap trim that the header explains: 8 MiB thresholds and
 * at most two arenas.
 */
#include "helper/allocator_tuning.h"

#include <malloc.h>

namespace tolva::helper {

void TuneAllocatorForDocuments() {
  constexpr int kThresholdBytes = 8 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kThresholdBytes);
  mallopt(M_TRIM_THRESHOLD, kThresholdBytes);
  constexpr int kArenas = 2;
  mallopt(M_ARENA_MAX, kArenas);
}

void ReturnFreeMemoryToSystem() { malloc_trim(0); }

}  // namespace tolva::helper
