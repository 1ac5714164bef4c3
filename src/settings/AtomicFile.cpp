#include "settings/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

} // namespace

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
