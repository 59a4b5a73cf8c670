#pragma once

#include <cstddef>
#include <cstdint>

// The one function each fuzz target's library defines. The libFuzzer driver (FuzzMain) and the
// corpus replay (ReplayMain) are the same two files for every target; they differ only in the
// library that gives them this function. A fault shows as a crash or an abort.
int fuzzEntry(const std::uint8_t* data, std::size_t size);
