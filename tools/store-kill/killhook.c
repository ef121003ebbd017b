// Kills the process at a chosen file call of a save, for the crash-consistency driver beside it.
//
// Preloaded into a program that saves a library, it counts the calls that touch the folder given
// in QUILLERY_KILL_DIR (the folder that holds the package, so the save's staging folders count
// too): open (to write, or a folder), write, fsync, fdatasync, syncfs, close, closedir, rename,
// renameat2, link, linkat, unlink, unlinkat, mkdir, rmdir and symlink. Each call is two events, one before it runs and one after.
// At event QUILLERY_KILL_AT (from 1) the process sends itself SIGKILL; with 0 it never does, and
// at exit writes the number of events to QUILLERY_KILL_COUNT_FILE.
//
//     cc -shared -fPIC -O2 -o killhook.so killhook.c -ldl
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static const char* g_dir;
static size_t g_dirLength;
static long g_killAt;
static long g_events;
static unsigned char g_watchedFds[65536];

__attribute__((constructor)) static void setUp(void) {
    g_dir = getenv("QUILLERY_KILL_DIR");
    g_dirLength = g_dir ? strlen(g_dir) : 0;
    const char* at = getenv("QUILLERY_KILL_AT");
    g_killAt = at ? atol(at) : 0;
}

__attribute__((destructor)) static void tearDown(void) {
    const char* countFile = getenv("QUILLERY_KILL_COUNT_FILE");
    if (!countFile)
        return;
    FILE* file = fopen(countFile, "w");
    if (file) {
        fprintf(file, "%ld\n", g_events);
        fclose(file);
    }
}

static int watchedPath(const char* path) {
    if (!g_dir || !path)
        return 0;
    if (path[0] != '/')
        return 0; // the program under test uses absolute paths for its package
    return strncmp(path, g_dir, g_dirLength) == 0 && (path[g_dirLength] == '/' || path[g_dirLength] == 0);
}

static int watchedAt(int dirFd, const char* path) {
    if (path && path[0] == '/')
        return watchedPath(path);
    return dirFd >= 0 && dirFd < 65536 && g_watchedFds[dirFd];
}

static int watchedFd(int fd) {
    return fd >= 0 && fd < 65536 && g_watchedFds[fd];
}

// Every descriptor an open answers is marked anew: a number the C library closed inside
// (closedir, fclose) may come back from an unwatched open on another thread, and a mark left
// from before would make that file's calls count, a different number from run to run.
static void markFd(int fd, int watched) {
    if (fd >= 0 && fd < 65536)
        g_watchedFds[fd] = (unsigned char)watched;
}

// Opening a file to read it is no step of a save (loading the library reads every file); opening
// one to write it, or a folder (to sync it), is.
static int writingOpen(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_DIRECTORY)) != 0;
}

static void event(void) {
    ++g_events;
    if (g_killAt > 0 && g_events == g_killAt)
        kill(getpid(), SIGKILL);
}

#define REAL(name) static __typeof__(name)* real_##name; if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

int open(const char* path, int flags, ...) {
    REAL(open);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    const int watched = writingOpen(flags) && watchedPath(path);
    if (watched)
        event();
    const int fd = real_open(path, flags, mode);
    markFd(fd, watched);
    if (watched)
        event();
    return fd;
}

int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dirFd, const char* path, int flags, ...) {
    REAL(openat);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    const int watched = writingOpen(flags) && watchedAt(dirFd, path);
    if (watched)
        event();
    const int fd = real_openat(dirFd, path, flags, mode);
    markFd(fd, watched);
    if (watched)
        event();
    return fd;
}

int openat64(int dirFd, const char* path, int flags, ...) __attribute__((alias("openat")));

#define FD_CALL(ret, name, params, args)                                                               \
    ret name params {                                                                                  \
        REAL(name);                                                                                    \
        const int watched = watchedFd(fd);                                                             \
        if (watched)                                                                                   \
            event();                                                                                   \
        ret result = real_##name args;                                                                 \
        if (watched)                                                                                   \
            event();                                                                                   \
        return result;                                                                                 \
    }

FD_CALL(ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))
FD_CALL(int, fsync, (int fd), (fd))
FD_CALL(int, fdatasync, (int fd), (fd))
FD_CALL(int, syncfs, (int fd), (fd))

int close(int fd) {
    REAL(close);
    const int watched = watchedFd(fd);
    if (watched) {
        event();
        g_watchedFds[fd] = 0;
    }
    const int result = real_close(fd);
    if (watched)
        event();
    return result;
}

// A folder read through a directory stream is closed by closedir, which closes its descriptor
// inside the C library where close above does not see it.
int closedir(DIR* dir) {
    REAL(closedir);
    const int fd = dir ? dirfd(dir) : -1;
    const int watched = watchedFd(fd);
    if (watched) {
        event();
        g_watchedFds[fd] = 0;
    }
    const int result = real_closedir(dir);
    if (watched)
        event();
    return result;
}

#define PATH_CALL(name, params, args, test)                                                            \
    int name params {                                                                                  \
        REAL(name);                                                                                    \
        const int watched = test;                                                                      \
        if (watched)                                                                                   \
            event();                                                                                   \
        const int result = real_##name args;                                                           \
        if (watched)                                                                                   \
            event();                                                                                   \
        return result;                                                                                 \
    }

PATH_CALL(rename, (const char* from, const char* to), (from, to), watchedPath(from) || watchedPath(to))
PATH_CALL(renameat, (int fromDir, const char* from, int toDir, const char* to), (fromDir, from, toDir, to),
          watchedAt(fromDir, from) || watchedAt(toDir, to))
PATH_CALL(renameat2, (int fromDir, const char* from, int toDir, const char* to, unsigned int flags),
          (fromDir, from, toDir, to, flags), watchedAt(fromDir, from) || watchedAt(toDir, to))
PATH_CALL(link, (const char* from, const char* to), (from, to), watchedPath(from) || watchedPath(to))
PATH_CALL(linkat, (int fromDir, const char* from, int toDir, const char* to, int flags),
          (fromDir, from, toDir, to, flags), watchedAt(fromDir, from) || watchedAt(toDir, to))
PATH_CALL(unlink, (const char* path), (path), watchedPath(path))
PATH_CALL(unlinkat, (int dirFd, const char* path, int flags), (dirFd, path, flags), watchedAt(dirFd, path))
PATH_CALL(mkdir, (const char* path, mode_t mode), (path, mode), watchedPath(path))
PATH_CALL(rmdir, (const char* path), (path), watchedPath(path))
PATH_CALL(symlink, (const char* target, const char* path), (target, path), watchedPath(path))

// The exchange of two names goes through syscall(SYS_renameat2, ...).
long syscall(long number, ...) {
    REAL(syscall);
    va_list args;
    va_start(args, number);
    long a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = va_arg(args, long);
    va_end(args);
    int watched = 0;
    if (number == SYS_renameat2)
        watched = watchedAt((int)a[0], (const char*)a[1]) || watchedAt((int)a[2], (const char*)a[3]);
    if (watched)
        event();
    const long result = real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    if (watched)
        event();
    return result;
}
