#include "settings/AtomicFile.h"

#include <QSaveFile>

namespace vorlin {

WriteResult replaceFile(const QString &fileName, QByteArrayView bytes, bool rewriteInPlace)
{
    QSaveFile file(fileName);
    file.setDirectWriteFallback(rewriteInPlace);
    // Unbuffered: QSaveFile::commit() does not notice a failure while flushing its buffer
    // (a full disk), so every write has to reach the file before it is checked.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return WriteResult::CannotCreate;
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return WriteResult::WriteFailed;
    }
    return file.commit() ? WriteResult::Written : WriteResult::WriteFailed;
}

} // namespace vorlin
