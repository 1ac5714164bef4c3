#pragma once

// A real, small file system for tests that need a full disk: a tmpfs of 64 KiB with room
// for a few files, mounted on a new folder (which takes root) and unmounted again when
// the object goes. fillInodes() and fillSpace() use up what is left of it. The root folder
// is 0755 and root's, as the mount leaves it.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class SmallFileSystem
{
public:
    SmallFileSystem() = default;
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    ~SmallFileSystem() { unmount(); }

    // Mounts it on `folder` (made here) with room for `inodes` files, the root folder
    // included, and `size` bytes (a tmpfs size such as "64k"); false with error() saying why.
    bool mount(const QString &folder, int inodes, const QByteArray &size = "64k")
    {
        const QByteArray path = QFile::encodeName(folder);
        if (::mkdir(path.constData(), 0755) != 0) {
            m_error = QStringLiteral("cannot make %1: %2").arg(folder, why());
            return false;
        }
        const QByteArray options =
            "size=" + size + ",mode=0755,nr_inodes=" + QByteArray::number(inodes);
        if (::mount("tmpfs", path.constData(), "tmpfs", 0, options.constData()) != 0) {
            m_error = QStringLiteral("mounting a small tmpfs is not permitted here (%1): it "
                                     "takes root")
                          .arg(why());
            return false;
        }
        m_path = path;
        return true;
    }

    void unmount()
    {
        if (!m_path.isEmpty() && ::umount2(m_path.constData(), MNT_DETACH) != 0)
            qWarning("cannot unmount %s: %s", m_path.constData(), std::strerror(errno));
        m_path.clear();
    }

    QByteArray path() const { return m_path; }
    QString error() const { return m_error; }

    // Makes it read-only.
    bool remountReadOnly()
    {
        return ::mount("tmpfs", m_path.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    // Uses up every free inode: no file more can be made.
    bool fillInodes() const
    {
        for (int i = 0; i < 100000; ++i) {
            const QByteArray name = m_path + "/inode-" + QByteArray::number(i);
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                return errno == ENOSPC;
            ::close(fd);
        }
        return false;
    }

    // Uses up every free block but `spare` bytes (whole pages): no byte more can be written
    // once they are used too.
    bool fillSpace(off_t spare = 0) const
    {
        const QByteArray name = m_path + "/filler";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        bool full = false;
        for (int i = 0; i < 100000 && !full; ++i) {
            if (::write(fd, block.constData(), size_t(block.size())) < 0)
                full = errno == ENOSPC;
        }
        struct stat st = {};
        if (full && spare > 0)
            full = ::fstat(fd, &st) == 0 && st.st_size >= spare &&
                   ::ftruncate(fd, st.st_size - spare) == 0;
        ::close(fd);
        return full;
    }

private:
    static QString why() { return QString::fromLocal8Bit(std::strerror(errno)); }

    QByteArray m_path;
    QString m_error;
};
