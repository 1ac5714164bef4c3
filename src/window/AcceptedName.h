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
// dropped).
QByteArray absoluteName(const QByteArray &name);

} // namespace vorlin
