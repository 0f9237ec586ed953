#pragma once

#include <cstddef>

namespace PosixFile {

// A block of `size` bytes aligned to its size, for many small texts kept side by side; the
// system is told that it may back the block with large pages, which a book's first reading
// would otherwise pay for in page faults. Freed with std::free; raises std::bad_alloc.
char* AllocateLargeBlock(std::size_t size);

} // namespace PosixFile
