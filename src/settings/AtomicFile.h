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

// Writes `bytes` as the whole new content of the file `fileName`, through a new file made
// beside it that replaces the old one only once it is complete and on the disk: whatever
// fails (no room, no free inode, a quota, an I/O error, a read-only file system), the old
// file stays exactly as it was and nothing is left beside it. A link is followed, and the
// new file gets the old one's permissions. With `rewriteInPlace`, an existing writable
// file in a folder that refuses new files for lack of permission (or an immutable one)
// is rewritten in place instead: not safe against a crash, but the only way to write it.
// A device or a named pipe is written as it is (a pipe without a reader is refused).
// CannotCreate: no new file could be made (nor the old one opened); WriteFailed: writing
// it failed part way.
WriteResult replaceFile(const QString &fileName, QByteArrayView bytes, bool rewriteInPlace);
// The same for a file named by the bytes of its name, in whatever encoding.
WriteResult replaceFile(const QByteArray &fileName, QByteArrayView bytes, bool rewriteInPlace);

} // namespace vorlin
