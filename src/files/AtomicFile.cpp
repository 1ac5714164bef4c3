#include "files/AtomicFile.h"

#include <QFile>
#include <QList>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vorlin {

namespace {

// Writes all of `bytes`: at `offset` when one is given, else where the descriptor stands
// (a pipe or a device has no offsets).
bool writeAll(int descriptor, QByteArrayView bytes, std::optional<off_t> offset = std::nullopt)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = offset ? ::pwrite(descriptor, data, size_t(left), *offset)
                                       : ::write(descriptor, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
        if (offset)
            *offset += written;
    }
    return true;
}

// The whole content of an open file, read from its start; nothing when reading fails.
std::optional<QByteArray> readAll(int descriptor, off_t size)
{
    QByteArray content;
    content.reserve(qsizetype(size));
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return content;
        content.append(buffer, got);
        offset += got;
    }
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

// The new name is kept across a crash only once the folder itself reaches the disk.
void syncFolderOf(const QByteArray &fileName)
{
    const int folder = ::open(folderOf(fileName).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// What a name stands for once its links are followed: saving through a link writes the
// linked file and keeps the link, also a link whose file does not exist yet.
struct Target
{
    QByteArray name;
    bool exists = false;
    struct stat st = {};
};

// Nothing when a look fails for another reason than the file's absence: a save that went
// on would replace a link by a file, or give the file other permissions.
std::optional<Target> lookUp(const QByteArray &givenName)
{
    Target target{givenName};
    for (int depth = 0; depth < 40; ++depth) {
        if (::lstat(target.name.constData(), &target.st) != 0)
            return errno == ENOENT ? std::optional<Target>(target) : std::nullopt;
        if (!S_ISLNK(target.st.st_mode)) {
            target.exists = true;
            return target;
        }
        QByteArray link(qsizetype(PATH_MAX), Qt::Uninitialized);
        const ssize_t length =
            ::readlink(target.name.constData(), link.data(), size_t(link.size()));
        if (length <= 0 || length >= link.size())
            return std::nullopt;
        link.truncate(length);
        target.name = link.startsWith('/') ? link : folderOf(target.name) + '/' + link;
    }
    return std::nullopt;
}

// The longest name a file in `folder` may have.
qsizetype nameMax(const QByteArray &folder)
{
    const long max = ::pathconf(folder.constData(), _PC_NAME_MAX);
    return max > 0 ? qsizetype(max) : qsizetype(NAME_MAX);
}

// A new file beside `fileName` that no one else uses, made with `mode`; -1 with errno set
// when none can be made. A name too long to take the suffix is shortened, so that the new
// file's name still fits the file system.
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

// The names of a file's extended attributes (its ACL among them); nothing when they
// cannot be listed.
std::optional<QList<QByteArray>> attributeNames(const QByteArray &fileName, int descriptor = -1)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = descriptor >= 0 ? ::flistxattr(descriptor, nullptr, 0)
                                             : ::llistxattr(fileName.constData(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? std::optional<QList<QByteArray>>(QList<QByteArray>())
                                    : std::nullopt;
        QByteArray list(size, Qt::Uninitialized);
        const ssize_t got =
            descriptor >= 0 ? ::flistxattr(descriptor, list.data(), size_t(list.size()))
                            : ::llistxattr(fileName.constData(), list.data(), size_t(list.size()));
        if (got < 0 && errno == ERANGE)
            continue; // an attribute was added meanwhile
        if (got < 0)
            return std::nullopt;
        list.truncate(got);
        QList<QByteArray> names = list.split('\0');
        names.removeAll(QByteArray());
        return names;
    }
    return std::nullopt;
}

std::optional<QByteArray> attributeValue(const QByteArray &fileName, const QByteArray &name)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::lgetxattr(fileName.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t got =
            ::lgetxattr(fileName.constData(), name.constData(), value.data(), size_t(value.size()));
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return std::nullopt;
        value.truncate(got);
        return value;
    }
    return std::nullopt;
}

// Gives the new file `descriptor` everything that makes the old file what it is: owner,
// group, extended attributes (the ACL among them) and mode. False when any of it cannot
// be given: the new file would then not be the same file.
bool giveIdentity(int descriptor, const QByteArray &oldName, const struct stat &old)
{
    // Owner and group first: a change of owner clears the set-id bits the mode then sets.
    // (The new file's group is not always this user's: a set-group-id folder gives its own.)
    struct stat made = {};
    if (::fstat(descriptor, &made) != 0)
        return false;
    if ((old.st_uid != made.st_uid || old.st_gid != made.st_gid) &&
        ::fchown(descriptor, old.st_uid, old.st_gid) != 0)
        return false;
    const std::optional<QList<QByteArray>> names = attributeNames(oldName);
    const std::optional<QList<QByteArray>> inherited = attributeNames({}, descriptor);
    if (!names || !inherited)
        return false;
    // An access rule the folder hands to every new file is not the old file's.
    for (const QByteArray &name : *inherited) {
        if (!names->contains(name) && ::fremovexattr(descriptor, name.constData()) != 0)
            return false;
    }
    for (const QByteArray &name : *names) {
        const std::optional<QByteArray> value = attributeValue(oldName, name);
        if (!value || ::fsetxattr(descriptor, name.constData(), value->constData(),
                                  size_t(value->size()), 0) != 0)
            return false;
    }
    // With an ACL, the group bits are its mask, which the ACL just copied already holds:
    // setting them again changes nothing, and without one they are the group's own.
    return ::fchmod(descriptor, old.st_mode & 07777) == 0;
}

enum class Replaced
{
    Written,
    CannotCreate,
    WriteFailed,
    InPlaceInstead // replacing would change what the file is, or the folder refuses it
};

// The usual way: a new file beside the old one, complete and on the disk, renamed over it.
Replaced replaceThroughNewFile(const Target &target, QByteArrayView bytes, mode_t newFileMode)
{
    // Until the old file's permissions are given to it, no one else may read the new one.
    QByteArray temporary;
    const int descriptor = createBeside(target.name, target.exists ? 0600 : newFileMode, temporary);
    if (descriptor < 0) {
        // A folder that refuses new files for lack of permission (or an immutable one)
        // still lets its files be written. No room, a quota, an I/O error or a read-only
        // file system are reported, and the old file stays as it was.
        const bool refused = errno == EACCES || errno == EPERM;
        return refused && target.exists ? Replaced::InPlaceInstead : Replaced::CannotCreate;
    }
    const auto discard = [&](Replaced result) {
        ::close(descriptor);
        ::unlink(temporary.constData());
        return result;
    };
    if (!writeAll(descriptor, bytes))
        return discard(Replaced::WriteFailed);
    if (target.exists && !giveIdentity(descriptor, target.name, target.st))
        return discard(Replaced::InPlaceInstead);
    const bool synced = ::fsync(descriptor) == 0;
    if (!closeChecked(descriptor) || !synced) {
        ::unlink(temporary.constData());
        return Replaced::WriteFailed;
    }
    if (::rename(temporary.constData(), target.name.constData()) != 0) {
        // A sticky folder lets only a file's owner replace it.
        const bool refused = errno == EACCES || errno == EPERM;
        ::unlink(temporary.constData());
        return refused && target.exists ? Replaced::InPlaceInstead : Replaced::WriteFailed;
    }
    syncFolderOf(target.name);
    return Replaced::Written;
}

bool putInPlace(int descriptor, QByteArrayView bytes)
{
    return writeAll(descriptor, bytes, 0) && ::ftruncate(descriptor, off_t(bytes.size())) == 0 &&
           ::fsync(descriptor) == 0;
}

// The file itself, written again. Before its text is touched, that text is kept safe: a
// copy beside it where the folder takes one (which also outlasts a crash), and the room
// the new text needs is claimed where the file system can. With neither, nothing is
// written. A write that fails part way puts the old text back.
WriteResult writeInPlace(const Target &target, QByteArrayView bytes)
{
    bool readable = true;
    int descriptor = ::open(target.name.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0 && errno == EACCES) {
        readable = false;
        descriptor = ::open(target.name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (descriptor < 0)
        return WriteResult::CannotCreate;
    const auto fail = [&](WriteResult result) {
        ::close(descriptor);
        return result;
    };
    // The file opened must be the one looked at, not one put there since.
    struct stat opened = {};
    if (::fstat(descriptor, &opened) != 0 || opened.st_dev != target.st.st_dev ||
        opened.st_ino != target.st.st_ino || !S_ISREG(opened.st_mode))
        return fail(WriteResult::CannotCreate);

    std::optional<QByteArray> old;
    if (readable) {
        old = readAll(descriptor, opened.st_size);
        if (!old)
            return fail(WriteResult::CannotCreate);
    }
    // The room is claimed while the file keeps its size, so a refusal changes nothing.
    bool claimed = bytes.isEmpty();
    if (!claimed) {
        if (::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) == 0)
            claimed = true;
        else if (errno != EOPNOTSUPP && errno != ENOSYS)
            return fail(WriteResult::WriteFailed);
    }
    QByteArray copy;
    if (old && !old->isEmpty()) {
        const int copyDescriptor = createBeside(target.name, 0600, copy);
        bool kept = copyDescriptor >= 0 && writeAll(copyDescriptor, *old);
        kept = kept && ::fsync(copyDescriptor) == 0;
        if (copyDescriptor >= 0)
            kept = closeChecked(copyDescriptor) && kept;
        if (copyDescriptor >= 0 && !kept)
            ::unlink(copy.constData());
        if (kept)
            syncFolderOf(copy);
        else
            copy.clear();
    }
    const bool safe = claimed || !copy.isEmpty() || (old && old->isEmpty());
    if (!safe)
        return fail(WriteResult::WriteFailed);

    if (putInPlace(descriptor, bytes)) {
        // The new text is on the disk (fsync said so): the copy of the old one may go.
        ::close(descriptor);
        if (!copy.isEmpty())
            ::unlink(copy.constData());
        return WriteResult::Written;
    }
    // The old text goes back where it was; it needs no room it did not have.
    if (old && putInPlace(descriptor, *old)) {
        if (!copy.isEmpty())
            ::unlink(copy.constData());
    } else if (!copy.isEmpty()) {
        qWarning("the old text of %s could not be put back; it is kept in %s",
                 target.name.constData(), copy.constData());
    }
    return fail(WriteResult::WriteFailed);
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

WriteResult replaceFile(const QByteArray &givenName, QByteArrayView bytes, mode_t newFileMode)
{
    if (givenName.isEmpty())
        return WriteResult::CannotCreate;
    const std::optional<Target> target = lookUp(givenName);
    if (!target)
        return WriteResult::CannotCreate;
    if (target->exists) {
        if (S_ISDIR(target->st.st_mode))
            return WriteResult::CannotCreate;
        if (!S_ISREG(target->st.st_mode))
            return writeToSpecialFile(target->name, bytes);
        // A file this user may not write is not replaced behind its back.
        if (::access(target->name.constData(), W_OK) != 0)
            return WriteResult::CannotCreate;
        // A new file would take only this one of its names: the others would keep the
        // old text.
        if (target->st.st_nlink > 1)
            return writeInPlace(*target, bytes);
    }
    switch (replaceThroughNewFile(*target, bytes, newFileMode)) {
    case Replaced::Written:
        return WriteResult::Written;
    case Replaced::CannotCreate:
        return WriteResult::CannotCreate;
    case Replaced::WriteFailed:
        return WriteResult::WriteFailed;
    case Replaced::InPlaceInstead:
        break;
    }
    return writeInPlace(*target, bytes);
}

WriteResult replaceFile(const QString &fileName, QByteArrayView bytes, mode_t newFileMode)
{
    return replaceFile(QFile::encodeName(fileName), bytes, newFileMode);
}

} // namespace vorlin
