#include "window/AcceptedName.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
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
    char *folder = ::getcwd(nullptr, 0);
    if (!folder)
        return QFile::encodeName(QDir::current().absoluteFilePath(QFile::decodeName(relative)));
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

} // namespace vorlin
