/* An LD_PRELOAD library that makes the N-th of the system calls below fail, to walk a storage
 * operation through every way a step of it can fail.
 *
 *   FAILCALL_AT     N: the N-th counted call fails (counting from 1)
 *   FAILCALL_ERRNO  the errno it fails with, as a number
 *   FAILCALL_CALL   optional: only calls of this name ("fsync", "syncfs"...) are counted
 *   FAILCALL_KILL   optional: the N-th counted call kills the process instead, as a crash would
 *   FAILCALL_STOP   optional: the N-th counted call stops the process instead (SIGSTOP), and
 *                   goes through once it is continued: another process acts in that moment
 *   FAILCALL_ARMED  optional: counting starts at once, for a program that never arms it
 *   FAILCALL_NO_TMPFILE  optional: every open of a file without a name (O_TMPFILE) fails with
 *                   this errno, uncounted, as on a file system that cannot make one
 *
 * Counting starts when the program calls failcall_arm() and stops at failcall_disarm(), so
 * that the program's own start-up is never counted. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

/* Counted from any thread. */
static _Atomic int armed;
static _Atomic long counter;

void failcall_arm(void) { counter = 0; armed = 1; }
void failcall_disarm(void) { armed = 0; }

__attribute__((constructor)) static void arm_at_start(void)
{
    if (getenv("FAILCALL_ARMED"))
        armed = 1;
}

/* Whether this call of `name` is the one that fails; sets errno when it is. */
static int should_fail(const char *name)
{
    if (!armed)
        return 0;
    const char *at = getenv("FAILCALL_AT");
    const char *err = getenv("FAILCALL_ERRNO");
    const char *only = getenv("FAILCALL_CALL");
    if (!at || !err)
        return 0;
    if (only && strcmp(only, name) != 0 &&
        !(strncmp(name, only, strlen(only)) == 0 && strcmp(name + strlen(only), "64") == 0))
        return 0;
    if (++counter != atol(at)) /* atomic: each call takes its own number */
        return 0;
    if (getenv("FAILCALL_KILL"))
        raise(SIGKILL);
    if (getenv("FAILCALL_STOP")) {
        raise(SIGSTOP);
        return 0;
    }
    errno = atoi(err);
    return 1;
}

#define REAL(ret, name, ...) \
    static ret (*real)(__VA_ARGS__); \
    if (!real) \
        real = (ret(*)(__VA_ARGS__))dlsym(RTLD_NEXT, name)

ssize_t write(int fd, const void *buf, size_t n)
{
    REAL(ssize_t, "write", int, const void *, size_t);
    return should_fail(__func__) ? -1 : real(fd, buf, n);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t at)
{
    REAL(ssize_t, "pwrite", int, const void *, size_t, off_t);
    return should_fail(__func__) ? -1 : real(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off_t at)
{
    REAL(ssize_t, "pwrite64", int, const void *, size_t, off_t);
    return should_fail(__func__) ? -1 : real(fd, buf, n, at);
}

int ftruncate(int fd, off_t length)
{
    REAL(int, "ftruncate", int, off_t);
    return should_fail(__func__) ? -1 : real(fd, length);
}

int ftruncate64(int fd, off_t length)
{
    REAL(int, "ftruncate64", int, off_t);
    return should_fail(__func__) ? -1 : real(fd, length);
}

int fsync(int fd)
{
    REAL(int, "fsync", int);
    return should_fail(__func__) ? -1 : real(fd);
}

int syncfs(int fd)
{
    REAL(int, "syncfs", int);
    return should_fail(__func__) ? -1 : real(fd);
}

int fdatasync(int fd)
{
    REAL(int, "fdatasync", int);
    return should_fail(__func__) ? -1 : real(fd);
}

int rename(const char *a, const char *b)
{
    REAL(int, "rename", const char *, const char *);
    return should_fail(__func__) ? -1 : real(a, b);
}

int renameat(int da, const char *a, int db, const char *b)
{
    REAL(int, "renameat", int, const char *, int, const char *);
    return should_fail(__func__) ? -1 : real(da, a, db, b);
}

int renameat2(int da, const char *a, int db, const char *b, unsigned flags)
{
    REAL(int, "renameat2", int, const char *, int, const char *, unsigned);
    return should_fail(__func__) ? -1 : real(da, a, db, b, flags);
}

int link(const char *a, const char *b)
{
    REAL(int, "link", const char *, const char *);
    return should_fail(__func__) ? -1 : real(a, b);
}

int linkat(int da, const char *a, int db, const char *b, int flags)
{
    REAL(int, "linkat", int, const char *, int, const char *, int);
    return should_fail(__func__) ? -1 : real(da, a, db, b, flags);
}

int unlink(const char *p)
{
    REAL(int, "unlink", const char *);
    return should_fail(__func__) ? -1 : real(p);
}

int unlinkat(int d, const char *p, int flags)
{
    REAL(int, "unlinkat", int, const char *, int);
    return should_fail(__func__) ? -1 : real(d, p, flags);
}

int mkdir(const char *p, mode_t mode)
{
    REAL(int, "mkdir", const char *, mode_t);
    return should_fail(__func__) ? -1 : real(p, mode);
}

int mkdirat(int d, const char *p, mode_t mode)
{
    REAL(int, "mkdirat", int, const char *, mode_t);
    return should_fail(__func__) ? -1 : real(d, p, mode);
}

int rmdir(const char *p)
{
    REAL(int, "rmdir", const char *);
    return should_fail(__func__) ? -1 : real(p);
}

static mode_t mode_of(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

/* Whether this open fails because FAILCALL_NO_TMPFILE says so; sets errno when it does. */
static int no_tmpfile(int flags)
{
    const char *err = getenv("FAILCALL_NO_TMPFILE");
    if (!armed || !err || (flags & __O_TMPFILE) != __O_TMPFILE)
        return 0;
    errno = atoi(err);
    return 1;
}

int open(const char *p, int flags, ...)
{
    REAL(int, "open", const char *, int, ...);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_of(flags, ap);
    va_end(ap);
    return no_tmpfile(flags) || should_fail(__func__) ? -1 : real(p, flags, mode);
}

int open64(const char *p, int flags, ...)
{
    REAL(int, "open64", const char *, int, ...);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_of(flags, ap);
    va_end(ap);
    return no_tmpfile(flags) || should_fail(__func__) ? -1 : real(p, flags, mode);
}

int openat(int d, const char *p, int flags, ...)
{
    REAL(int, "openat", int, const char *, int, ...);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_of(flags, ap);
    va_end(ap);
    return no_tmpfile(flags) || should_fail(__func__) ? -1 : real(d, p, flags, mode);
}

int openat64(int d, const char *p, int flags, ...)
{
    REAL(int, "openat64", int, const char *, int, ...);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_of(flags, ap);
    va_end(ap);
    return no_tmpfile(flags) || should_fail(__func__) ? -1 : real(d, p, flags, mode);
}

/* A listing that stops part way: readdir says so only through errno. */
struct dirent *readdir(DIR *d)
{
    REAL(struct dirent *, "readdir", DIR *);
    return should_fail(__func__) ? NULL : real(d);
}

struct dirent64 *readdir64(DIR *d)
{
    REAL(struct dirent64 *, "readdir64", DIR *);
    return should_fail(__func__) ? NULL : real(d);
}
