#include "settings/SettingsLocation.h"

#include "settings/ExtensionRule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace vorlin {

QString iniPathFor(const QString &programFile)
{
    const QString beside = changeFileExt(programFile, QStringLiteral(".ini"));
    const QFileInfo info(beside);
    if (info.exists() || info.isSymLink())
        return beside;
    // access() asks the question for this user, read-only file systems included.
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) == 0)
        return beside;
    return perUserIniPath();
}

QString perUserIniPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/vorlin/vorlin.ini");
}

bool makeSettingsFolder(const QString &iniPath)
{
    if (iniPath != perUserIniPath())
        return true;
    return QDir().mkpath(QFileInfo(iniPath).absolutePath());
}

} // namespace vorlin
