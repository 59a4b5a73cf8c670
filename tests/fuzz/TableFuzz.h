#pragma once

#include <cstddef>
#include <cstdint>

// Takes `data` as the bytes of telefon.db and puts the table through every operation the windows
// use. A fault shows as a crash or abort; the data layer's own errors are the expected answers.
int fuzzTableFile(const std::uint8_t* data, std::size_t size);
