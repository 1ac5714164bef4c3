#pragma once

#include <QString>

namespace vorlin {

// A file name's extension is the part from the last '.' that comes after the last folder
// separator ('/', '\' or ':'). The result is `name` with that part replaced by
// `extension`, or with `extension` appended when the name has none.
QString changeFileExt(const QString &name, const QString &extension);

} // namespace vorlin
