#pragma once

#include <QString>

namespace vorlin {

// Where the settings live: the file beside the program, named after it with ".ini" in
// place of its extension, when the program lies among the user's own files and this
// user can write the file there: when it exists and this user may read and rewrite it,
// or when it does not exist and the folder takes a new file. Otherwise (a copy installed
// in the system's folders, whoever runs it, root too; a file beside it that another user
// made, or one that is not a regular file) each user keeps their own in
// $XDG_CONFIG_HOME/vorlin/vorlin.ini, and the file beside the program is not read at all.
QString iniPathFor(const QString &programFile);

// Whether a folder (absolute, its links already resolved) is one of the system's own,
// where installed programs live and a package manager keeps track of every file: /usr
// and everything under it, /opt, /bin, /sbin, /lib*, /etc, /var, /boot, /snap and the
// like, and the root folder itself.
bool isSystemFolder(const QString &folder);

// The per-user settings file.
QString perUserIniPath();

// Creates the folder of the per-user settings file when `iniPath` is that file; the
// file itself is created by its first write. False when the folder could not be made.
bool makeSettingsFolder(const QString &iniPath);

} // namespace vorlin
