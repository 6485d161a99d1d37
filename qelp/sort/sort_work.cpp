#include "sort/sort_work.h"

#include <cstdlib>

#include "cli/fail.h"

sort_work_areas sort_work = {};

void sort_work_reset() {
    std::free(sort_work.base);
    std::free(sort_work.destination);
    std::free(sort_work.source);
    std::free(sort_work.order4_counts);
    std::free(sort_work.order4_high);
    std::free(sort_work.order4_bytes);
    std::free(sort_work.group_bits[0]);
    std::free(sort_work.group_bits[1]);
    std::free(sort_work.successors);
    sort_work = sort_work_areas{};
}

void* sort_allocate(size_t bytes) {
    void* area = std::malloc(bytes != 0 ? bytes : 1);
    if (area == nullptr) {
        fail_error(error_alloc);
    }
    return area;
}

void* sort_allocate_zeroed(size_t bytes) {
    void* area = std::calloc(bytes != 0 ? bytes : 1, 1);
    if (area == nullptr) {
        fail_error(error_alloc);
    }
    return area;
}
