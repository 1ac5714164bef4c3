#pragma once

// A folder that takes no new entry, even from root, while the files already in it stay
// writable: the way to make "this folder refuses new files" real for a test run as root.

#include <QByteArray>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Sets or clears a folder's immutable flag. Returns false where that is not allowed (a
// file system without the flag, or a user without the right to set it).
inline bool setImmutable(const QByteArray &folder, bool on)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}
