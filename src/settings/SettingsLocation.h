#pragma once

#include <QString>

namespace vorlin {

// Where the settings live: the file beside the program, named after it with ".ini" in
// place of its extension. An installed copy lies in a folder its users cannot write, so
// there, unless a settings file already lies beside the program, each user keeps their
// own in $XDG_CONFIG_HOME/vorlin/vorlin.ini.
QString iniPathFor(const QString &programFile);

// The per-user settings file.
QString perUserIniPath();

// Creates the folder of the per-user settings file when `iniPath` is that file; the
// file itself is created by its first write. False when the folder could not be made.
bool makeSettingsFolder(const QString &iniPath);

} // namespace vorlin
