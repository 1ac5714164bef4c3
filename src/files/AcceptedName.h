#pragma once

#include <QByteArray>
#include <QString>

namespace vorlin {

// The file to write once a file dialog that proposed `proposed` (a file name as bytes,
// which the dialog shows in its readable form) has returned `chosen`. A name that is not
// valid text cannot be rebuilt from what the dialog returns, and the dialog returns an
// absolute name for a relative proposal: so the two are compared as absolute names, and
// an accepted proposal is written under its own bytes (made absolute); any other choice
// under the name chosen.
QByteArray acceptedName(const QByteArray &proposed, const QString &chosen);

// `name` made absolute against the current folder, its bytes kept (a leading "./" is
// dropped); `name` itself, relative, when the current folder cannot be told (errno says
// why).
QByteArray absoluteName(const QByteArray &name);

// Whether writing the file `name` replaces an existing file that a dialog which returned
// `chosen` has not asked about. Qt's dialogs ask before replacing the file named by what
// they return, whose bytes are not those of `name` when `name` is not valid text.
bool replacesUnasked(const QByteArray &name, const QString &chosen);

// A page's name to make the name of its saved text or printout from. A page read from
// a name that means something only to this process (a pipe as /dev/fd/63, standard input
// as /dev/stdin, anything else under /dev or /proc) is placed in the current folder, named
// after what it was: "stdin", "pipe-63", or its own last part.
QByteArray savableSourceName(const QByteArray &name);

} // namespace vorlin
