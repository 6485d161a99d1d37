#include "sort/sort_work.h"

#include <cstdlib>


#if defined(__linux__)
#include <sys/mman.h>
#endif

void sort_work_release(sort_work_areas& work) {
    sort_release_large(work.base, work.base_bytes);
    std::free(work.destination);
    std::free(work.source);
    std::free(work.order4_counts);
    std::free(work.order4_high);
    std::free(work.order4_bytes);
    sort_release_large(work.successors, work.successor_bytes);
    std::free(work.chain_area);
    work = sort_work_areas{};
}

void* sort_allocate(size_t bytes) { return std::malloc(bytes != 0 ? bytes : 1); }

void* sort_allocate_zeroed(size_t bytes) { return std::calloc(bytes != 0 ? bytes : 1, 1); }

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr size_t huge_page = size_t(1) << 21;
constexpr size_t small_page = 4096;

inline size_t mapped_size(size_t bytes) { return (bytes + small_page - 1) & ~(small_page - 1); }
#endif

}  // namespace

// The inverses chase successors in random order over a table of 4 bytes a
// row, and the sorts scatter rows over block-sized areas; with small pages
// nearly every such access also misses the address cache. Such a table is
// therefore mapped on a huge-page boundary and its whole huge
// pages offered to the kernel as such; the tail stays in small pages, so
// the process takes no more memory than the table needs.
void* sort_allocate_large(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= huge_page) {
        const size_t size = mapped_size(bytes);
        const size_t span = size + huge_page;
        void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) {
            return nullptr;
        }
        const uintptr_t first = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t start = (first + huge_page - 1) & ~uintptr_t(huge_page - 1);
        if (start > first) {
            munmap(raw, start - first);
        }
        const uintptr_t end = start + size;
        if (first + span > end) {
            munmap(reinterpret_cast<void*>(end), first + span - end);
        }
        void* area = reinterpret_cast<void*>(start);
        // Only a hint: without huge pages the table works the same.
        madvise(area, size & ~(huge_page - 1), MADV_HUGEPAGE);
        return area;
    }
#endif
    return sort_allocate(bytes);
}

void sort_release_large(void* area, size_t bytes) {
    if (area == nullptr) {
        return;
    }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= huge_page) {
        munmap(area, mapped_size(bytes));
        return;
    }
#endif
    std::free(area);
}
