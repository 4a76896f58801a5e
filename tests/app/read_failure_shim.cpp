// Preloaded into the encoder by a test (LD_PRELOAD): a disk whose reads
// fail, as a failing disk or a FUSE layer answers. A read of a regular file
// whose sticky bit is set (which Linux ignores on files, so that nothing
// else sets it) fails with EIO; every other read goes on to the C library.

#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & S_ISVTX) != 0) {
        errno = EIO;
        return -1;
    }
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    return next(fd, buffer, count);
}
