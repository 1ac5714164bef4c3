#include "settings/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlin {

namespace {

// The existing file itself, truncated and written again.
WriteResult writeInPlace(const QString &fileName, QByteArrayView bytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return WriteResult::CannotCreate;
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush())
        return WriteResult::WriteFailed;
    file.close();
    return file.error() == QFileDevice::NoError ? WriteResult::Written : WriteResult::WriteFailed;
}

bool isWritableFile(const QString &fileName)
{
    return QFileInfo(fileName).isFile() &&
           ::access(QFile::encodeName(fileName).constData(), W_OK) == 0;
}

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

// A new file beside `fileName` that no one else uses, made with the permissions a new
// file gets (those of an existing `fileName` are applied later); -1 when none can be made.
int createBeside(const QByteArray &fileName, QByteArray &made)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = fileName + ".vorlin-" + QByteArray::number(qint64(::getpid())) + '-' +
               QByteArray::number(attempt);
        const int descriptor =
            ::open(made.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
}

} // namespace

WriteResult replaceFile(const QByteArray &fileName, QByteArrayView bytes, bool rewriteInPlace)
{
    // A name that is valid text takes Qt's road; only the others need this one.
    const QString text = QFile::decodeName(fileName);
    if (QFile::encodeName(text) == fileName)
        return replaceFile(text, bytes, rewriteInPlace);

    struct stat old
    {
    };
    const bool exists = ::stat(fileName.constData(), &old) == 0;
    QByteArray temporary;
    const int descriptor = createBeside(fileName, temporary);
    if (descriptor < 0) {
        if (!rewriteInPlace || !exists || !S_ISREG(old.st_mode) ||
            ::access(fileName.constData(), W_OK) != 0)
            return WriteResult::CannotCreate;
        const int inPlace = ::open(fileName.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (inPlace < 0)
            return WriteResult::CannotCreate;
        const bool written = writeAll(inPlace, bytes);
        return ::close(inPlace) == 0 && written ? WriteResult::Written : WriteResult::WriteFailed;
    }
    bool ok = writeAll(descriptor, bytes) &&
              (!exists || ::fchmod(descriptor, old.st_mode & 07777) == 0) &&
              ::fsync(descriptor) == 0;
    ok = ::close(descriptor) == 0 && ok;
    if (!ok || ::rename(temporary.constData(), fileName.constData()) != 0) {
        ::unlink(temporary.constData());
        return WriteResult::WriteFailed;
    }
    return WriteResult::Written;
}

WriteResult replaceFile(const QString &fileName, QByteArrayView bytes, bool rewriteInPlace)
{
    QSaveFile file(fileName);
    // Unbuffered: QSaveFile::commit() does not notice a failure while flushing its buffer
    // (a full disk), so every write has to reach the file before it is checked.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // No new file can be made beside it (a folder the user may not write, or an
        // immutable one), but the file itself may still be writable.
        if (rewriteInPlace && isWritableFile(fileName))
            return writeInPlace(fileName, bytes);
        return WriteResult::CannotCreate;
    }
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return WriteResult::WriteFailed;
    }
    return file.commit() ? WriteResult::Written : WriteResult::WriteFailed;
}

} // namespace vorlin
