#include "settings/SettingsLocation.h"

#include "settings/ExtensionRule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlin {

namespace {

// Whether this user can both read and rewrite the file: a regular file (or a link to
// one) with read and write permission, on a file system that takes writes.
bool isUsableFile(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st = {};
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.constData(), R_OK | W_OK) == 0;
}

} // namespace

QString iniPathFor(const QString &programFile)
{
    const QString beside = changeFileExt(programFile, QStringLiteral(".ini"));
    const QFileInfo info(beside);
    // A link whose file does not exist yet is where the user wants the settings.
    if (info.isSymLink() && !info.exists())
        return beside;
    // A file that this user cannot rewrite (one that root left beside an installed copy)
    // would refuse every close's settings: each user keeps their own instead.
    if (info.exists())
        return isUsableFile(beside) ? beside : perUserIniPath();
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
