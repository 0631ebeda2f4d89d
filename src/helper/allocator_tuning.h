// Process-wide tuning of the C library's allocator.
#ifndef TOLVA_HELPER_ALLOCATOR_TUNING_H_
#define TOLVA_HELPER_ALLOCATOR_TUNING_H_

namespace tolva::helper {

// Every request reads, parses and writes whole documents, many of them a
// few hundred kilobytes. With glibc's defaults each such buffer is either
// mapped afresh or given back to the system when freed (trim threshold
// 128 KiB), so every request pays the page faults again. Raising both
// thresholds to a few MiB keeps that memory in the heap for reuse.
//
// Each connection has its own thread, and glibc gives threads up to eight
// arenas per core, each keeping freed memory up to those thresholds: under
// ten busy clients the resident size grew by 4.7 KiB per image added,
// against 0.75 KiB of records. Two arenas serve the same requests per
// second on two cores and grow by 1.6 KiB. Call once at start, before
// threads are started.
void TuneAllocatorForDocuments();

// Gives the heap's free pages back to the system. After a large one-off
// piece of work (building an image cache reads every document of a
// workspace) the heap is left with many free pages between the records that
// stay; without this they would count against the process for its life.
// Takes a few milliseconds on a large heap. Thread-safe.
void ReturnFreeMemoryToSystem();

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_ALLOCATOR_TUNING_H_
