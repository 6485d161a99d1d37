#ifndef QELP_SORT_SORT_H
#define QELP_SORT_SORT_H

// The block-sorting transforms and their inverses, for the block pipeline.

#include "sort/sort_block.h"      // sort_block (orders 3, 5 .. 255)
#include "sort/sort_order4.h"     // sort_block_order4
#include "sort/sort_unlimited.h"  // sort_block_unlimited (order 0)
#include "sort/sort_work.h"       // kept work areas, sort_work_release
#include "sort/unsort.h"          // unsort_block, unsort_block_unlimited

#endif
