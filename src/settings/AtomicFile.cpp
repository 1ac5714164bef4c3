#include "settings/AtomicFile.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlin {

namespace {

bool writeAll(int descriptor, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

bool closeChecked(int descriptor)
{
    // Linux releases the descriptor even when close() reports an error: never retry it.
    return ::close(descriptor) == 0 || errno == EINTR;
}

QByteArray folderOf(const QByteArray &fileName)
{
    const qsizetype slash = fileName.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : fileName.left(slash);
}

// The file a name stands for: a link is followed to the file it names, so that saving
// through a link replaces the linked file and keeps the link, also a link whose file
// does not exist yet.
QByteArray followLinks(const QByteArray &fileName)
{
    QByteArray name = fileName;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st = {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return name;
        QByteArray target(qsizetype(PATH_MAX), Qt::Uninitialized);
        const ssize_t length = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size())
            return name;
        target.truncate(length);
        name = target.startsWith('/') ? target : folderOf(name) + '/' + target;
    }
    return name;
}

// The longest name a file in `folder` may have.
qsizetype nameMax(const QByteArray &folder)
{
    const long max = ::pathconf(folder.constData(), _PC_NAME_MAX);
    return max > 0 ? qsizetype(max) : qsizetype(NAME_MAX);
}

// A new file beside `fileName` that no one else uses, made with `mode` (the old file's
// permissions are applied once it is written); -1 with errno set when none can be made.
// A name too long to take the suffix is shortened, so that the new file's name still
// fits the file system.
int createBeside(const QByteArray &fileName, mode_t mode, QByteArray &made)
{
    const QByteArray folder = folderOf(fileName);
    const qsizetype slash = fileName.lastIndexOf('/');
    const QByteArray base = fileName.mid(slash + 1);
    const qsizetype max = nameMax(folder);
    if (base.size() > max) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const QByteArray prefix = fileName.left(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray suffix =
            ".vorlin-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(attempt);
        made = prefix + base.left(max - suffix.size()) + suffix;
        const int descriptor =
            ::open(made.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

// The existing file itself, written again. Only for a folder that refuses new files:
// not safe against a crash, but the room the new text needs is claimed before the old
// text is touched, so that a full disk or a quota leaves the old file as it was.
WriteResult writeInPlace(const QByteArray &fileName, QByteArrayView bytes)
{
    const int descriptor = ::open(fileName.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return WriteResult::CannotCreate;
    // The file keeps its size while its room is claimed, so a refusal changes nothing; a
    // file system that cannot claim room ahead is written all the same.
    if (!bytes.isEmpty() &&
        ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        ::close(descriptor);
        return WriteResult::WriteFailed;
    }
    bool ok = writeAll(descriptor, bytes) && ::ftruncate(descriptor, off_t(bytes.size())) == 0 &&
              ::fsync(descriptor) == 0;
    ok = closeChecked(descriptor) && ok;
    return ok ? WriteResult::Written : WriteResult::WriteFailed;
}

// A device or a named pipe is written as it is: it cannot be replaced by a file, and it
// holds no text that writing could lose. A pipe without a reader is refused at once.
WriteResult writeToSpecialFile(const QByteArray &fileName, QByteArrayView bytes)
{
    const int descriptor =
        ::open(fileName.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return WriteResult::CannotCreate;
    const int flags = ::fcntl(descriptor, F_GETFL);
    bool ok = flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
              writeAll(descriptor, bytes);
    ok = closeChecked(descriptor) && ok;
    return ok ? WriteResult::Written : WriteResult::WriteFailed;
}

} // namespace

WriteResult replaceFile(const QByteArray &givenName, QByteArrayView bytes, bool rewriteInPlace)
{
    if (givenName.isEmpty())
        return WriteResult::CannotCreate;
    const QByteArray fileName = followLinks(givenName);
    struct stat old = {};
    const bool exists = ::stat(fileName.constData(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode))
            return WriteResult::CannotCreate;
        if (!S_ISREG(old.st_mode))
            return writeToSpecialFile(fileName, bytes);
        // A file this user may not write is not replaced behind its back.
        if (::access(fileName.constData(), W_OK) != 0)
            return WriteResult::CannotCreate;
    }

    // Until the old file's permissions are applied, no one else may read the new one.
    QByteArray temporary;
    const int descriptor = createBeside(fileName, exists ? 0600 : 0666, temporary);
    if (descriptor < 0) {
        // Only a folder that refuses new files for lack of permission (or an immutable
        // one) is a reason to write the old file in place. No room, a quota, an I/O error
        // or a read-only file system are reported, and the old file stays as it was.
        const bool refused = errno == EACCES || errno == EPERM;
        if (rewriteInPlace && refused && exists)
            return writeInPlace(fileName, bytes);
        return WriteResult::CannotCreate;
    }
    bool ok = writeAll(descriptor, bytes);
    if (ok && exists) {
        // The replaced file keeps its owner where this user may give it away (root), and
        // its group where this user belongs to it; otherwise the new file is this user's.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            const bool given = ::fchown(descriptor, old.st_uid, old.st_gid) == 0 ||
                               ::fchown(descriptor, uid_t(-1), old.st_gid) == 0;
            Q_UNUSED(given);
        }
        ok = ::fchmod(descriptor, old.st_mode & 07777) == 0;
    }
    ok = ok && ::fsync(descriptor) == 0;
    ok = closeChecked(descriptor) && ok;
    if (!ok || ::rename(temporary.constData(), fileName.constData()) != 0) {
        ::unlink(temporary.constData());
        return WriteResult::WriteFailed;
    }
    // The new name is kept across a crash only once the folder itself reaches the disk.
    const int folder = ::open(folderOf(fileName).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return WriteResult::Written;
}

WriteResult replaceFile(const QString &fileName, QByteArrayView bytes, bool rewriteInPlace)
{
    return replaceFile(QFile::encodeName(fileName), bytes, rewriteInPlace);
}

} // namespace vorlin
