/*
 * Gives typed access to settings stored as text. Integer and boolean reads pass through ReadString
 * and toInteger, and their writes end in WriteString, which turns a failed write into an
 * exception. Nothing is cached between calls, and reads stay silent about failure: a file that
 * cannot be read gives the default, just as a missing key does.
 */
#include "settings/IniFile.h"

#include "base/Error.h"
#include "settings/PrivateProfile.h"

#include <QFile>
#include <cstdint>

namespace vorlin {
namespace {

int hexDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// Hexadecimal digits, up to 32 bits; the bit pattern is the number, so "$FFFFFFFF" is -1.
std::optional<int> hexNumber(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + std::uint64_t(digit);
        // Checking after each digit keeps `value` far below 64 bits, so a long run of digits
        // cannot wrap round; leading zeros are harmless.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return int(std::int32_t(std::uint32_t(value)));
}

std::optional<int> decimalNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const std::int64_t limit = negative ? std::int64_t(INT32_MAX) + 1 : INT32_MAX;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        if (value > limit)
            return std::nullopt;
    }
    return int(negative ? -value : value);
}

} // namespace

std::optional<int> IniFile::toInteger(const QString &value)
{
    // "0x" alone goes on to decimalNumber, which gives nothing at the 'x'. A sign before the
    // prefix, as in "-0x10", ends the same way.
    if (value.size() > 2 && value[0] == QLatin1Char('0') &&
        (value[1] == QLatin1Char('x') || value[1] == QLatin1Char('X')))
        return hexNumber(QStringView(value).sliced(2));
    if (value.startsWith(QLatin1Char('$')))
        return hexNumber(QStringView(value).sliced(1));
    return decimalNumber(value);
}

QString IniFile::ReadString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    return profile::readString(m_fileName, section, key, defaultValue, MaxStringLength);
}

int IniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    // The caller's number stays out of the text lookup: a missing key yields an empty string,
    // which toInteger rejects like junk, so both end in value_or.
    return toInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    // Words such as "true" are not numbers and so give the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // Also false when an existing file cannot be read, in which case it is left unchanged.
    if (!profile::writeString(m_fileName, section, key, value))
        throw Error("Unable to write to " + QFile::encodeName(m_fileName).toStdString());
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace vorlin
