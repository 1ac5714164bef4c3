#include "files/AcceptedName.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlin {

QByteArray absoluteName(const QByteArray &name)
{
    if (name.isEmpty() || name.startsWith('/'))
        return name;
    QByteArray relative = name;
    while (relative.startsWith("./"))
        relative.remove(0, 2);
    // The folder's own bytes: Qt's current path is decoded, and a folder whose name is
    // not valid text would come back otherwise.
    // Without a folder of its own (it was removed), a relative name stays relative: made
    // absolute against some other folder, it would name another file.
    char *folder = ::getcwd(nullptr, 0);
    if (!folder)
        return name;
    QByteArray absolute(folder);
    std::free(folder);
    if (!absolute.endsWith('/'))
        absolute += '/';
    return absolute + relative;
}

QByteArray acceptedName(const QByteArray &proposed, const QString &chosen)
{
    const auto comparable = [](const QString &name) {
        return QDir::cleanPath(QDir::current().absoluteFilePath(name));
    };
    if (!proposed.isEmpty() && !chosen.isEmpty() &&
        comparable(QFile::decodeName(proposed)) == comparable(chosen))
        return absoluteName(proposed);
    return QFile::encodeName(chosen);
}

bool replacesUnasked(const QByteArray &name, const QString &chosen)
{
    struct stat written = {};
    if (name.isEmpty() || ::stat(name.constData(), &written) != 0)
        return false;
    struct stat asked = {};
    const QByteArray askedName = QFile::encodeName(chosen);
    return askedName.isEmpty() || ::stat(askedName.constData(), &asked) != 0 ||
           asked.st_dev != written.st_dev || asked.st_ino != written.st_ino;
}

QByteArray savableSourceName(const QByteArray &name)
{
    const QByteArray absolute = absoluteName(name);
    if (!absolute.startsWith("/dev/") && !absolute.startsWith("/proc/"))
        return name;
    QByteArray last = absolute.mid(absolute.lastIndexOf('/') + 1);
    bool number = false;
    const int descriptor = last.toInt(&number);
    if (last == "stdin" || (number && descriptor == 0))
        last = "stdin";
    else if (number)
        last = "pipe-" + last;
    return absoluteName(last);
}

} // namespace vorlin
