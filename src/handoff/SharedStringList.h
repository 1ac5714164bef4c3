#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace vorlin::handoff {

// The list of named strings that the running instances share, as the instance that
// holds it keeps it. A value is bytes, kept exactly as it was given. The list's text,
// one "name=value" line per entry with CR LF line ends (names in UTF-8), must fit in a
// fixed number of bytes.
class SharedStringList
{
public:
    enum class SetResult
    {
        Unchanged,
        Changed,
        TooBig
    };

    explicit SharedStringList(qsizetype maxSize) : m_maxSize(maxSize) {}

    // Sets the value held under `name` when it differs from `value`; an empty value
    // removes the entry. A change that would not fit leaves the list as it was.
    SetResult set(const QString &name, const QByteArray &value);
    // What set() would do, without doing it.
    SetResult check(const QString &name, const QByteArray &value) const;
    // The value held under `name`, or an empty value when there is no such entry.
    QByteArray value(const QString &name) const { return m_entries.value(name); }
    bool contains(const QString &name) const { return m_entries.contains(name); }
    qsizetype size() const { return m_entries.size(); }
    // Bytes of the list's text.
    qsizetype textSize() const { return m_textSize; }
    qsizetype maxSize() const { return m_maxSize; }

    static qsizetype entrySize(const QString &name, const QByteArray &value);

private:
    qsizetype m_maxSize;
    qsizetype m_textSize = 0;
    QMap<QString, QByteArray> m_entries;
};

} // namespace vorlin::handoff
