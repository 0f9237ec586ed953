#pragma once

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

// A stream in memory that a command writes to in place of standard output or error.
class CapturedStream
{
public:
    CapturedStream() : m_stream(::open_memstream(&m_buffer, &m_size)) {}
    ~CapturedStream()
    {
        if (m_stream)
            std::fclose(m_stream);
        std::free(m_buffer);
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::FILE* stream() const { return m_stream; }
    QByteArray text()
    {
        std::fflush(m_stream);
        return QByteArray(m_buffer, qsizetype(m_size));
    }

private:
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_stream;
};
