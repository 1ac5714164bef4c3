#include "handoff/SharedStringList.h"

namespace vorlin::handoff {

qsizetype SharedStringList::entrySize(const QString &name, const QString &value)
{
    // "name=value" CR LF
    return name.toUtf8().size() + 1 + value.toUtf8().size() + 2;
}

SharedStringList::SetResult SharedStringList::set(const QString &name, const QString &value)
{
    const auto it = m_entries.find(name);
    if (value.isEmpty()) {
        if (it == m_entries.end())
            return SetResult::Unchanged;
        m_textSize -= entrySize(name, it.value());
        m_entries.erase(it);
        return SetResult::Changed;
    }
    if (it != m_entries.end() && it.value() == value)
        return SetResult::Unchanged;
    const qsizetype oldSize = it == m_entries.end() ? 0 : entrySize(name, it.value());
    const qsizetype newTextSize = m_textSize - oldSize + entrySize(name, value);
    if (newTextSize > m_maxSize)
        return SetResult::TooBig;
    m_entries.insert(name, value);
    m_textSize = newTextSize;
    return SetResult::Changed;
}

} // namespace vorlin::handoff
