#pragma once

#include <QString>
#include <optional>

namespace vorlin {

// An INI file read and written one key at a time, each call going to the file itself.
//
// Integers are written in decimal. When read, a value of more than two characters that
// begins with "0x" or "0X", or one that begins with '$', is hexadecimal (up to 32 bits);
// any other value is decimal, with leading blanks and a sign allowed. A missing value,
// junk or a number out of range gives the default. Booleans are written as "1" or "0"
// and read as integers, anything but 0 meaning true. Strings are read up to 1023
// characters.
//
// A write that fails raises vorlin::Error "Unable to write to <file>".
class IniFile
{
public:
    explicit IniFile(const QString &fileName) : m_fileName(fileName) {}

    const QString &fileName() const { return m_fileName; }

    QString ReadString(const QString &section, const QString &key,
                       const QString &defaultValue) const;
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // A value as ReadInteger takes it, or nothing when it is not a number.
    static std::optional<int> toInteger(const QString &value);

    static constexpr qsizetype MaxStringLength = 1023;

private:
    QString m_fileName;
};

} // namespace vorlin
