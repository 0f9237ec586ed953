// Runs a command as a whole process and measures it from outside: its wall time from the fork
// until it has ended, and its peak resident size as the kernel counts it. The kernel's count
// goes on across exec and starts from the resident size of the process that forked: a child
// forked (or vforked) by a large process such as Python would report that process's size when
// its own is smaller. This program is small, so the peak is the command's own.
//
// usage: bench_measure COMMAND [ARGUMENTS...]
// Its standard input, output and error are the command's; after the command's own output it
// writes the line "bench_measure: seconds S rss-kib K" to standard error, and it ends with the
// command's exit status (128 + the signal for a command killed by one).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fputs("usage: bench_measure COMMAND [ARGUMENTS...]\n", stderr);
        return 125;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "bench_measure: cannot fork: %s\n", std::strerror(errno));
        return 125;
    }
    if (child == 0) {
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "bench_measure: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t ended;
    while ((ended = ::wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (ended < 0) {
        std::fprintf(stderr, "bench_measure: cannot wait: %s\n", std::strerror(errno));
        return 125;
    }
    std::fprintf(stderr, "bench_measure: seconds %.6f rss-kib %ld\n", elapsed.count(),
                 usage.ru_maxrss);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
