#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <sys/types.h>

namespace vorlin {

enum class WriteResult
{
    Written,
    CannotCreate,
    WriteFailed
};

// Writes `bytes` as the whole new content of the file `fileName`. Whatever fails (no room,
// no free inode, a quota, an I/O error, a read-only file system), the old file keeps its
// text, and nothing is left beside it.
//
// What is replaced is the file's content, never the file itself: it keeps its owner,
// group, mode, access rules (ACL) and extended attributes, and every other name it has.
// The usual way is a new file made beside it, given all of that, and renamed over it once
// it is complete and on the disk, so that even a crash never leaves half a file. Where
// that would change what the file is (a file with several names; another user's file, or
// one whose group or attributes this user cannot give a new file; a folder that refuses
// new files or, being sticky, the rename), the file is rewritten in place instead: its
// old text is first copied beside it (or else the room the new text needs is claimed),
// the copy is removed once the new text is on the disk, and a write that fails part way
// puts the old text back.
//
// A link is followed and the file it names is written; a look at a name that fails for
// another reason than its absence is a failed save. A device or a named pipe is written
// as it is (a pipe without a reader is refused).
// A file that does not exist yet is made with `newFileMode` (less the umask).
// CannotCreate: nothing could be written (no new file, the old one not opened, or not
// looked at); WriteFailed: writing failed part way, and the old text was kept.
WriteResult replaceFile(const QString &fileName, QByteArrayView bytes, mode_t newFileMode = 0666);
// The same for a file named by the bytes of its name, in whatever encoding.
WriteResult replaceFile(const QByteArray &fileName, QByteArrayView bytes,
                        mode_t newFileMode = 0666);

} // namespace vorlin
