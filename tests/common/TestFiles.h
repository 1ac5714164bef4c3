#pragma once

// Reading and writing whole fixture files in tests.

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Writes a fixture the test cannot do without; ends the test run when that fails.
inline QString writeFixture(const QString &path, const QByteArray &bytes)
{
    if (!writeAll(path, bytes))
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}
