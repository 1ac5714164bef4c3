/*
 * Keeps a running byte total beside the entries, so the limit is tested without building the text.
 * set() acts only when check() says Changed, and both count with entrySize(), which keeps the
 * total exact. Nothing here locks; callers sharing a list between threads must do so.
 */
#include "handoff/SharedStringList.h"

namespace vorlin::handoff {

qsizetype SharedStringList::entrySize(const QString &name, const QByteArray &value)
{
    // "name=value" CR LF
    return name.toUtf8().size() + 1 + value.size() + 2;
}

SharedStringList::SetResult SharedStringList::check(const QString &name,
                                                    const QByteArray &value) const
{
    const auto it = m_entries.find(name);
    // Removal is settled before the size test, so it is never TooBig.
    if (value.isEmpty())
        return it == m_entries.end() ? SetResult::Unchanged : SetResult::Changed;
    if (it != m_entries.end() && it.value() == value)
        return SetResult::Unchanged;
    const qsizetype oldSize = it == m_entries.end() ? 0 : entrySize(name, it.value());
    // The replaced line's bytes are given back first: with a limit of 5, a=1 (5 bytes) can still
    // become a=2.
    if (m_textSize - oldSize + entrySize(name, value) > m_maxSize)
        return SetResult::TooBig;
    return SetResult::Changed;
}

SharedStringList::SetResult SharedStringList::set(const QString &name, const QByteArray &value)
{
    const SetResult result = check(name, value);
    if (result != SetResult::Changed)
        return result;
    const auto it = m_entries.find(name);
    if (it != m_entries.end()) {
        m_textSize -= entrySize(name, it.value());
        m_entries.erase(it);
    }
    if (!value.isEmpty()) {
        m_entries.insert(name, value);
        m_textSize += entrySize(name, value);
    }
    return SetResult::Changed;
}

} // namespace vorlin::handoff
