// Pieces shared by the JSON pull parser and the JSON writer: the nesting scopes both keep on their
// stacks and the way both declare their error kinds.
#pragma once

#include <cstdint>

#include "core/exception.h"

// The state of one nesting level of a JSON text being read or written.
enum KJSONScope : uint8_t {
    jscEmptyDocument,     // the document, before its root value
    jscEmptyArray,        // an array with no element yet
    jscEmptyObject,       // an object with no member yet
    jscNonEmptyDocument,  // the document after its root value
    jscNonEmptyArray,     // an array with at least one element
    jscNonEmptyObject,    // an object with at least one complete member
    jscDanglingName,      // an object whose last member name is out and whose value is not
};

// Both scope stacks hold this many entries, the document scope included.
constexpr int kJSONMaxDepth = 256;

// Declares, inside the class that raises it, an error kind with a fixed message:
// KJ_FIXED_EXCEPTION(EUnterminatedArray, "Unterminated array").
#define KJ_FIXED_EXCEPTION(Name, Text)                                    \
    class Name : public Exception {                                       \
      public:                                                             \
        Name() : Exception(Text) {}                                       \
        const char* ClassName() const noexcept override { return #Name; } \
    }

// Powers of ten that fit in 64 bits, for the number scanners and printers.
inline constexpr uint64_t kJsonPow10[20] = {1ull,
                                            10ull,
                                            100ull,
                                            1000ull,
                                            10000ull,
                                            100000ull,
                                            1000000ull,
                                            10000000ull,
                                            100000000ull,
                                            1000000000ull,
                                            10000000000ull,
                                            100000000000ull,
                                            1000000000000ull,
                                            10000000000000ull,
                                            100000000000000ull,
                                            1000000000000000ull,
                                            10000000000000000ull,
                                            100000000000000000ull,
                                            1000000000000000000ull,
                                            10000000000000000000ull};
