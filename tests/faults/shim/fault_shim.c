// A library preloaded into a program under test (LD_PRELOAD) that makes one call on the
// files of one folder fail, as a failing disk would. Set by the environment:
//   PICTAVO_FAULT_DIR     the folder (absolute path); only calls on its files count
//   PICTAVO_FAULT_CALL    open, write, fsync, close, rename or mkdir
//   PICTAVO_FAULT_NTH     which call of that kind fails, from 1
//   PICTAVO_FAULT_ERRNO   the error number it fails with, or "vanish": the folder is
//                         removed with everything in it and the call then runs as usual,
//                         or "stall": the call waits two seconds first (a moment in the
//                         middle of a write for a signal to come)
//   PICTAVO_FAULT_REPORT  a file that gets one line when the fault was made
// open counts open, openat and creat; write counts write, writev, pwrite and pwritev;
// fsync counts fsync and fdatasync; rename counts rename, renameat and renameat2. A failing
// close still closes the descriptor, as Linux does.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum { kMaxTrackedFd = 65536 };
static unsigned char tracked[kMaxTrackedFd];

static int configured;  // 0 not yet, 1 active, -1 inactive
static char faultDir[4096];
static size_t faultDirLength;
static char faultCall[16];
static long faultNth;
static int faultErrno;
static int faultVanish;
static int faultStall;
static char reportPath[4096];
static long seen;  // calls of the chosen kind so far

static void Configure(void) {
    if (__atomic_load_n(&configured, __ATOMIC_ACQUIRE) != 0) return;
    const char* dir = getenv("PICTAVO_FAULT_DIR");
    const char* call = getenv("PICTAVO_FAULT_CALL");
    const char* nth = getenv("PICTAVO_FAULT_NTH");
    const char* error = getenv("PICTAVO_FAULT_ERRNO");
    const char* report = getenv("PICTAVO_FAULT_REPORT");
    int state = -1;
    if (dir && call && nth && error && dir[0] == '/' && strlen(dir) < sizeof faultDir &&
        strlen(call) < sizeof faultCall) {
        strcpy(faultDir, dir);
        faultDirLength = strlen(faultDir);
        while (faultDirLength > 1 && faultDir[faultDirLength - 1] == '/') faultDir[--faultDirLength] = '\0';
        strcpy(faultCall, call);
        faultNth = strtol(nth, NULL, 10);
        faultVanish = strcmp(error, "vanish") == 0;
        faultStall = strcmp(error, "stall") == 0;
        faultErrno = faultVanish || faultStall ? 0 : (int)strtol(error, NULL, 10);
        if (report && strlen(report) < sizeof reportPath) strcpy(reportPath, report);
        state = 1;
    }
    __atomic_store_n(&configured, state, __ATOMIC_RELEASE);
}

static int InFolder(const char* path) {
    return path != NULL && strncmp(path, faultDir, faultDirLength) == 0 &&
           (path[faultDirLength] == '/' || path[faultDirLength] == '\0');
}

// Whether a path named relative to dirfd lies in the folder.
static int PathInFolder(int dirfd, const char* path) {
    Configure();
    if (configured != 1 || path == NULL) return 0;
    if (path[0] == '/') return InFolder(path);
    if (dirfd >= 0 && dirfd < kMaxTrackedFd && tracked[dirfd]) return 1;
    if (dirfd != AT_FDCWD) return 0;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == NULL) return 0;
    return InFolder(cwd);
}

static int Tracked(int fd) {
    Configure();
    return configured == 1 && fd >= 0 && fd < kMaxTrackedFd && tracked[fd];
}

static void Track(int fd, int on) {
    if (fd >= 0 && fd < kMaxTrackedFd) tracked[fd] = (unsigned char)on;
}

static int RemoveEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
    (void)st;
    (void)ftw;
    if (flag == FTW_DP) rmdir(path);
    else unlink(path);
    return 0;
}

static void Report(const char* call, long n) {
    if (reportPath[0] == '\0') return;
    static int (*realOpen)(const char*, int, ...);
    static ssize_t (*realWrite)(int, const void*, size_t);
    static int (*realClose)(int);
    if (!realOpen) realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    if (!realWrite) realWrite = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (!realClose) realClose = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const int fd = realOpen(reportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[128];
    const int length = snprintf(line, sizeof line, "%s %ld %s\n", call, n,
                                faultVanish ? "vanish" : faultStall ? "stall" : "errno");
    if (length > 0) realWrite(fd, line, (size_t)length);
    realClose(fd);
}

// Counts one call of the given kind on the folder; nonzero when it is the one to fail
// (errno is then set), zero when it is to run (after the folder vanished, if so set).
static int Fault(const char* kind) {
    if (strcmp(kind, faultCall) != 0) return 0;
    const long n = __atomic_add_fetch(&seen, 1, __ATOMIC_SEQ_CST);
    if (n != faultNth) return 0;
    Report(kind, n);
    if (faultVanish) {
        nftw(faultDir, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        return 0;
    }
    if (faultStall) {
        struct timespec left = {2, 0};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        return 0;
    }
    errno = faultErrno;
    return 1;
}

#define REAL(name) \
    static __typeof__(&name) real_##name; \
    if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

static int HasMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

static int OpenAt(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    const int counted = PathInFolder(dirfd, path);
    if (counted && Fault("open")) return -1;
    int fd;
    if (strcmp(name, "open") == 0 || strcmp(name, "open64") == 0) {
        REAL(open);
        fd = real_open(path, flags, mode);
    } else {
        REAL(openat);
        fd = real_openat(dirfd, path, flags, mode);
    }
    if (fd >= 0) Track(fd, counted);
    return fd;
}

// The mode that open and openat take as a third or fourth argument only when they may
// create the file.
#define OPTIONAL_MODE(flags)                  \
    mode_t mode = 0;                          \
    if (HasMode(flags)) {                     \
        va_list args;                         \
        va_start(args, flags);                \
        mode = va_arg(args, mode_t);          \
        va_end(args);                         \
    }

int open(const char* path, int flags, ...) {
    OPTIONAL_MODE(flags);
    return OpenAt("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    OPTIONAL_MODE(flags);
    return OpenAt("open", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    OPTIONAL_MODE(flags);
    return OpenAt("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    OPTIONAL_MODE(flags);
    return OpenAt("openat", dirfd, path, flags, mode);
}

int __open_2(const char* path, int flags) { return OpenAt("open", AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return OpenAt("open", AT_FDCWD, path, flags, 0); }
int __openat_2(int dirfd, const char* path, int flags) { return OpenAt("openat", dirfd, path, flags, 0); }
int __openat64_2(int dirfd, const char* path, int flags) { return OpenAt("openat", dirfd, path, flags, 0); }
int creat(const char* path, mode_t mode) { return OpenAt("open", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return OpenAt("open", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

ssize_t write(int fd, const void* data, size_t count) {
    if (Tracked(fd) && Fault("write")) return -1;
    REAL(write);
    return real_write(fd, data, count);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    if (Tracked(fd) && Fault("write")) return -1;
    REAL(writev);
    return real_writev(fd, iov, count);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    if (Tracked(fd) && Fault("write")) return -1;
    REAL(pwrite);
    return real_pwrite(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off_t offset) {
    if (Tracked(fd) && Fault("write")) return -1;
    REAL(pwrite64);
    return real_pwrite64(fd, data, count, offset);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
    if (Tracked(fd) && Fault("write")) return -1;
    REAL(pwritev);
    return real_pwritev(fd, iov, count, offset);
}

int fsync(int fd) {
    if (Tracked(fd) && Fault("fsync")) return -1;
    REAL(fsync);
    return real_fsync(fd);
}

int fdatasync(int fd) {
    if (Tracked(fd) && Fault("fsync")) return -1;
    REAL(fdatasync);
    return real_fdatasync(fd);
}

int close(int fd) {
    const int counted = Tracked(fd);
    Track(fd, 0);
    REAL(close);
    if (counted && Fault("close")) {
        const int error = errno;
        real_close(fd);
        errno = error;
        return -1;
    }
    return real_close(fd);
}

int rename(const char* from, const char* to) {
    if ((PathInFolder(AT_FDCWD, from) || PathInFolder(AT_FDCWD, to)) && Fault("rename")) return -1;
    REAL(rename);
    return real_rename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if ((PathInFolder(fromDir, from) || PathInFolder(toDir, to)) && Fault("rename")) return -1;
    REAL(renameat);
    return real_renameat(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    if ((PathInFolder(fromDir, from) || PathInFolder(toDir, to)) && Fault("rename")) return -1;
    REAL(renameat2);
    return real_renameat2(fromDir, from, toDir, to, flags);
}

int mkdir(const char* path, mode_t mode) {
    if (PathInFolder(AT_FDCWD, path) && Fault("mkdir")) return -1;
    REAL(mkdir);
    return real_mkdir(path, mode);
}
