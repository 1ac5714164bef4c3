#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// One key at a time of an INI file, the way Windows' private-profile functions treat it:
//
// - section and key names match without regard to ASCII case; a rewritten key keeps the
//   spelling it has in the file;
// - blanks (space, tab) around names and values do not count; one pair of matching
//   outer quotes ('...' or "...") around a value is removed when it is read;
// - a line whose first non-blank character is ';' is a comment, a line without '=' is
//   not a key, and the first matching section and the first matching key win;
// - lines end in CR LF, LF or a lone CR, mixed as they come;
// - a new key goes after the last key line of its section, a new section at the end of
//   the file; new lines end in CR LF, and every other byte of the file stays as it was.
//
// The file is read afresh for every call and no file is held open between calls. Only a
// regular file (or a link to one) is read or written: anything else counts as a file
// that cannot be read.
namespace vorlin::profile {

// The value of `key` in `section` of an INI text, or nothing when it has no such key.
std::optional<QByteArray> findValue(QByteArrayView content, QByteArrayView section,
                                    QByteArrayView key);

// The INI text with `key` in `section` set to `value`.
QByteArray withValue(QByteArrayView content, QByteArrayView section, QByteArrayView key,
                     QByteArrayView value);

// The value of `key` in `section` of the file, up to `maxLength` characters, or
// `defaultValue` when the file, the section or the key is missing or unreadable.
QString readString(const QString &fileName, const QString &section, const QString &key,
                   const QString &defaultValue, qsizetype maxLength);

// Sets `key` in `section` of the file, creating the file or the section when missing (but
// not a missing folder). The file is replaced as a whole, so that a crash never leaves
// half of it; where the folder cannot take a new file, the file itself is rewritten.
// False when the file could not be read or written; it is then as it was.
bool writeString(const QString &fileName, const QString &section, const QString &key,
                 const QString &value);

} // namespace vorlin::profile
