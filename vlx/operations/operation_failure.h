#ifndef VLX_OPERATIONS_OPERATION_FAILURE_H
#define VLX_OPERATIONS_OPERATION_FAILURE_H

#include <cstdint>
#include <new>

#include "io/error_codes.h"

// The whole-file operations unwind a failing step by throwing its code and
// catching it at the operation's edge; RAII releases what was created.
struct OperationFailure {
    int32_t code;
};

// Ends the operation with `code`; a step that failed with 0 counts as -1.
[[noreturn]] inline void FailWith(int32_t code) {
    throw OperationFailure{code != 0 ? code : ERROR_UNDEFINED};
}

// Runs `body` and turns every way out into a result code: the code carried
// by a failure, an integer raised by the codec (0 counting as -1), 2000 for
// an allocation failure and -1 for anything else.
template <typename Body>
int32_t RunOperation(Body body) {
    try {
        return body();
    } catch (const OperationFailure& failure) {
        return failure.code;
    } catch (int code) {
        return code != 0 ? code : ERROR_UNDEFINED;
    } catch (const std::bad_alloc&) {
        return ERROR_INSUFFICIENT_MEMORY;
    } catch (...) {
        return ERROR_UNDEFINED;
    }
}

#endif
