#pragma once

#include <QString>

namespace vorlin {

// Where the settings live: the file beside the program, named after it with ".ini" in
// place of its extension, when this user can write it there: when it exists and this
// user may read and rewrite it, or when it does not exist and the folder takes a new
// file. Otherwise (an installed copy, or a file beside it that another user made, or one
// that is not a regular file) each user keeps their own in
// $XDG_CONFIG_HOME/vorlin/vorlin.ini, and the file beside the program is not read at all.
QString iniPathFor(const QString &programFile);

// The per-user settings file.
QString perUserIniPath();

// Creates the folder of the per-user settings file when `iniPath` is that file; the
// file itself is created by its first write. False when the folder could not be made.
bool makeSettingsFolder(const QString &iniPath);

} // namespace vorlin
