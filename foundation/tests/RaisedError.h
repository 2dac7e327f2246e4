#pragma once

#include "foundation/vb/VbError.h"

#include <cstdint>
#include <functional>

// The run-time error a call raises; a default VbError (number 0) when it raises none.
inline vb::VbError raisedError(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const vb::VbError& e) {
        return e;
    }
    return {};
}

// The number of the run-time error a call raises; 0 when it raises none.
inline int32_t errorOf(const std::function<void()>& fn)
{
    return raisedError(fn).number;
}
