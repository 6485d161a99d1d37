#ifndef QELP_TESTS_UNIT_CODER_RUN_INVARIANTS_H
#define QELP_TESTS_UNIT_CODER_RUN_INVARIANTS_H

#include <string>

namespace coder_test {

// Checks the block coder's state between two runs (after end_first_run)
// against its definition: window weights, shares and source counts from the
// 31 newest records, byte homes, the recent list's structure and validated
// front, and the byte tree's exclusions and total. Returns "" when all hold,
// else the first broken rule.
std::string check_run_state();

}  // namespace coder_test

#endif
