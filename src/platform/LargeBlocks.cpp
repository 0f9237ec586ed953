#include "platform/LargeBlocks.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace PosixFile {

char* AllocateLargeBlock(std::size_t size)
{
    void* data = std::aligned_alloc(size, size);
    if (!data)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(data, size, MADV_HUGEPAGE); // advice only: pages of 4 KB serve too
#endif
    return static_cast<char*>(data);
}

} // namespace PosixFile
