#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// Real file systems that refuse saves, laid over a folder of a test: a small
// tmpfs of its own that the test fills and frees (a full disk), and a
// read-only view of the folder. Both need the right to mount (root, as the
// tests run here and in CI); ready() says whether the mount came up, for
// the test to skip without it. Unmounted when they go.

// The folder on a tmpfs of its own, of the size given ("1m").
class SmallDisk {
public:
    static constexpr const char* kFiller = "filler";

    explicit SmallDisk(std::string folder, const std::string& size = "1m") : folder_(std::move(folder))
    {
        mkdir(folder_.c_str(), 0700);
        ready_ = mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size + ",mode=0700").c_str()) ==
                 0;
    }
    ~SmallDisk()
    {
        if (ready_) umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ready() const { return ready_; }

    // Takes every byte still free with a file of its own; true when the
    // disk is full.
    bool fill() const
    {
        const int fd = open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const char block[4096] = {};
        while (write(fd, block, sizeof block) > 0) {
        }
        const bool full = errno == ENOSPC;
        close(fd);
        return full;
    }
    void free() const { unlink(filler().c_str()); }

private:
    std::string filler() const { return folder_ + "/" + kFiller; }

    std::string folder_;
    bool ready_ = false;
};

// A read-only view of the folder, laid over it while set. Files opened
// before stay writable, as on a file system remounted read-only.
class ReadOnlyView {
public:
    explicit ReadOnlyView(std::string folder) : folder_(std::move(folder)) {}
    ~ReadOnlyView() { lift(); }
    ReadOnlyView(const ReadOnlyView&) = delete;
    ReadOnlyView& operator=(const ReadOnlyView&) = delete;

    bool set()
    {
        if (set_) return true;
        set_ = mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (set_ && mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) lift();
        return set_;
    }
    void lift()
    {
        if (set_) umount2(folder_.c_str(), MNT_DETACH);
        set_ = false;
    }

private:
    std::string folder_;
    bool set_ = false;
};
