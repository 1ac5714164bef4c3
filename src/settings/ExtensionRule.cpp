/*
 * Scans the name from its end, so the first dot or separator met decides: "a.b/c" gains the
 * extension, while "a.b" has ".b" replaced.
 */
#include "settings/ExtensionRule.h"

namespace vorlin {

QString changeFileExt(const QString &name, const QString &extension)
{
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name[i];
        if (c == QLatin1Char('.'))
            return name.left(i) + extension;
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            break;
    }
    return name + extension;
}

} // namespace vorlin
