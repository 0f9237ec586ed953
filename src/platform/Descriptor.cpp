/*
 * Closes any held descriptor when destroyed or when Reset replaces it.
 */
#include "platform/Descriptor.h"

#include <unistd.h>

PosixFile::Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void PosixFile::Descriptor::Reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}
