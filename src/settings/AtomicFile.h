#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vorlin {

enum class WriteResult
{
    Written,
    CannotCreate,
    WriteFailed
};

// Writes `bytes` as the whole new content of the file `fileName`, through a new file that
// replaces the old one only once it is complete: whatever fails, the old file stays as it
// was. With `rewriteInPlace`, an existing writable file in a folder where no new file can
// be made is rewritten in place instead (not safe against a crash or a full disk, but the
// only way to write it).
WriteResult replaceFile(const QString &fileName, QByteArrayView bytes, bool rewriteInPlace);
// The same for a file named by the bytes of its name, which need not be valid text.
WriteResult replaceFile(const QByteArray &fileName, QByteArrayView bytes, bool rewriteInPlace);

} // namespace vorlin
