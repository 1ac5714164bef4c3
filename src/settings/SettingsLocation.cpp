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

// The folder a program lies in, its links resolved: a link in a user's folder to an
// installed program, or /bin on a system where it is a link to /usr/bin, counts as the
// folder it leads to.
QString resolvedFolder(const QString &programFile)
{
    const QFileInfo program(programFile);
    const QString folder = program.absolutePath();
    const QString canonicalProgram = program.canonicalFilePath();
    if (!canonicalProgram.isEmpty())
        return QFileInfo(canonicalProgram).absolutePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

} // namespace

bool isSystemFolder(const QString &folder)
{
    const QString path = QDir::cleanPath(folder);
    if (path == QLatin1String("/"))
        return true;
    const QString top = path.section(QLatin1Char('/'), 1, 1);
    static const QStringList systemTops{
        QStringLiteral("usr"),  QStringLiteral("opt"),  QStringLiteral("bin"),
        QStringLiteral("sbin"), QStringLiteral("etc"),  QStringLiteral("var"),
        QStringLiteral("boot"), QStringLiteral("snap"), QStringLiteral("nix"),
        QStringLiteral("gnu"),  QStringLiteral("dev"),  QStringLiteral("proc"),
        QStringLiteral("sys"),  QStringLiteral("run"),  QStringLiteral("app")};
    return systemTops.contains(top) || top.startsWith(QLatin1String("lib"));
}

QString iniPathFor(const QString &programFile)
{
    // An installed copy leaves no file behind in the system's folders, whoever runs it:
    // no package owns such a file, and removing the package would leave it there.
    if (isSystemFolder(resolvedFolder(programFile)))
        return perUserIniPath();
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
