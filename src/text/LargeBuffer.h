#pragma once

#include <cstddef>
#include <string>

namespace vorlin {

// Reserves room for `size` bytes in `text`. Room of several megabytes is offered to the
// system for huge pages: a fresh 4 KiB page costs microseconds on these machines (several
// hundred milliseconds for a 100 MB text), a huge page covers 512 of them. Only advice:
// where the system declines, the room is the same, merely slower to fill.
void reserveLarge(std::string &text, std::size_t size);

} // namespace vorlin
