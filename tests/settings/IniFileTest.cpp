// Reading and writing typed values the way the program's settings use them.

#include "settings/IniFile.h"

#include "base/Error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using vorlin::IniFile;

// Runs IniFile against real files in a temporary folder. The read tests wrap a row's raw bytes in
// a one-key INI text, read the key as an integer or a boolean and compare the result with the
// row's expected value. The write test goes the other way and compares the file's exact bytes
// before reading values back; the last test expects an exception. Rows of the read tests reuse one
// file name, so the text has to be written anew before the IniFile is used.
class IniFileTest : public QObject
{
    Q_OBJECT
private slots:
    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();
    void writtenValuesReadBack();
    void failedWriteRaises();

private:
    QString fileWith(const QByteArray &value);
    QTemporaryDir m_dir;
};

// Opening with WriteOnly truncates, so nothing of the previous row's text remains. The local QFile
// closes on return, which puts the bytes in the file before the caller reads it.
QString IniFileTest::fileWith(const QByteArray &value)
{
    const QString path = m_dir.filePath(QStringLiteral("values.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("[Vorlin]\r\nKey=" + value + "\r\n");
    return path;
}

void IniFileTest::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    // No valid row expects -77, so that result can only come from the default.
    QTest::addColumn<int>("expected"); // the default is -77

    QTest::newRow("decimal") << QByteArray("580") << 580;
    QTest::newRow("plus sign") << QByteArray("+12") << 12;
    QTest::newRow("minus sign") << QByteArray("-12") << -12;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    // The quotes carry the blanks through to the number parser, which accepts them in front but
    // not behind: '12 ' below gives the default.
    QTest::newRow("leading blanks inside quotes") << QByteArray("'  7'") << 7;
    QTest::newRow("0x hex") << QByteArray("0x20") << 32;
    QTest::newRow("0X hex") << QByteArray("0X1f") << 31;
    QTest::newRow("$ hex") << QByteArray("$10") << 16;
    // Hex is taken as a 32-bit pattern, so $FFFFFFFF wraps to -1, while the decimal 2147483648 is
    // refused as out of range.
    QTest::newRow("hex bit pattern") << QByteArray("$FFFFFFFF") << -1;
    QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
    QTest::newRow("smallest") << QByteArray("-2147483648") << int(-2147483648LL);
    QTest::newRow("junk") << QByteArray("abc") << -77;
    QTest::newRow("trailing junk") << QByteArray("12abc") << -77;
    QTest::newRow("trailing blank inside quotes") << QByteArray("'12 '") << -77;
    QTest::newRow("empty") << QByteArray("") << -77;
    QTest::newRow("sign alone") << QByteArray("-") << -77;
    QTest::newRow("0x alone is not hex") << QByteArray("0x") << -77;
    QTest::newRow("$ alone") << QByteArray("$") << -77;
    QTest::newRow("bad hex digit") << QByteArray("0x1g") << -77;
    QTest::newRow("sign before hex") << QByteArray("-0x10") << -77;
    QTest::newRow("exponent") << QByteArray("1e3") << -77;
    QTest::newRow("above range") << QByteArray("2147483648") << -77;
    QTest::newRow("below range") << QByteArray("-2147483649") << -77;
    // Too large for 64 bits as well, so a wider intermediate type alone would not catch it.
    QTest::newRow("far above range") << QByteArray("99999999999999999999999") << -77;
    // This is 2 to the power 32, one more than $FFFFFFFF and the first value to need 33 bits.
    QTest::newRow("hex above 32 bits") << QByteArray("$100000000") << -77;
}

void IniFileTest::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    const IniFile ini(fileWith(value));
    QCOMPARE(ini.ReadInteger(QStringLiteral("Vorlin"), QStringLiteral("Key"), -77), expected);
}

void IniFileTest::readBool_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");

    // In the numeric rows the default is the opposite of the expected result, so falling back to
    // it would fail the row.
    QTest::newRow("1") << QByteArray("1") << false << true;
    QTest::newRow("0") << QByteArray("0") << true << false;
    QTest::newRow("2 counts as true") << QByteArray("2") << false << true;
    QTest::newRow("-1 counts as true") << QByteArray("-1") << false << true;
    QTest::newRow("junk gives the default") << QByteArray("yes") << false << false;
    QTest::newRow("junk gives the default, true") << QByteArray("no") << true << true;
}

void IniFileTest::readBool()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    const IniFile ini(fileWith(value));
    QCOMPARE(ini.ReadBool(QStringLiteral("Vorlin"), QStringLiteral("Key"), defaultValue), expected);
}

void IniFileTest::writtenValuesReadBack()
{
    const QString path = m_dir.filePath(QStringLiteral("typed.ini"));
    IniFile ini(path);
    ini.WriteInteger(QStringLiteral("Vorlin"), QStringLiteral("Left"), -32);
    ini.WriteBool(QStringLiteral("Vorlin"), QStringLiteral("Toolbar"), true);
    ini.WriteString(QStringLiteral("Vorlin"), QStringLiteral("Font"),
                    QStringLiteral("Courier New"));
    // The second write to Toolbar must change its line in place: it stays between Left and Font,
    // and no second Toolbar line appears.
    ini.WriteBool(QStringLiteral("Vorlin"), QStringLiteral("Toolbar"), false);
    // The file is read while `ini` still exists, so the writes must reach the disk without waiting
    // for its destructor.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QByteArray("[Vorlin]\r\nLeft=-32\r\nToolbar=0\r\nFont=Courier New\r\n"));
    QCOMPARE(ini.ReadInteger(QStringLiteral("Vorlin"), QStringLiteral("Left"), 0), -32);
    QCOMPARE(ini.ReadString(QStringLiteral("Vorlin"), QStringLiteral("Font"), {}),
             QStringLiteral("Courier New"));
    // Size was never written, so the default comes back.
    QCOMPARE(ini.ReadString(QStringLiteral("Vorlin"), QStringLiteral("Size"), QStringLiteral("9")),
             QStringLiteral("9"));
}

void IniFileTest::failedWriteRaises()
{
    // The folder is never made, so the file cannot be created and the write has to raise.
    const QString path = m_dir.filePath(QStringLiteral("no-folder/vorlin.ini"));
    IniFile ini(path);
    try {
        ini.WriteInteger(QStringLiteral("Vorlin"), QStringLiteral("Left"), 1);
        QFAIL("no error raised");
    } catch (const vorlin::Error &e) {
        QCOMPARE(QString::fromLocal8Bit(e.what()), QStringLiteral("Unable to write to ") + path);
    }
}

QTEST_GUILESS_MAIN(IniFileTest)
#include "IniFileTest.moc"
