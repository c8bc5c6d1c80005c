// Our declarations of the CLAP 1.2 byte streams used by the state extension.
#pragma once

#include "clap/abi/Core.h"

namespace clapabi
{
struct clap_istream
{
    void* ctx;
    // Returns the bytes read, 0 at the end, negative on error.
    std::int64_t (*read) (const clap_istream*, void* buffer, std::uint64_t size);
};

struct clap_ostream
{
    void* ctx;
    // Returns the bytes written (possibly fewer than asked), negative on error.
    std::int64_t (*write) (const clap_ostream*, const void* buffer, std::uint64_t size);
};
} // namespace clapabi
