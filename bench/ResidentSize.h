#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Prints this process's resident set size, as the kernel reports it, in KiB.
inline void PrintResidentSize()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            std::printf("rss-kib %ld\n", std::strtol(line + 6, nullptr, 10));
    }
    std::fclose(status);
}
