#include "handoff/SharedStringList.h"

#include <QTest>

using vorlin::handoff::SharedStringList;
using SetResult = SharedStringList::SetResult;

Q_DECLARE_METATYPE(SetResult)

class TestSharedStringList : public QObject
{
    Q_OBJECT
private slots:
    void setIfDifferent_data();
    void setIfDifferent();
    void aChangeThatDoesNotFitLeavesTheListAsItWas();
};

// Each row sets `first`, then `second`, on the handoff entry (whose name is empty) of a
// list that may already hold another entry.
void TestSharedStringList::setIfDifferent_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<SetResult>("secondResult");
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("entryExists");

    QTest::newRow("same value twice changes nothing")
        << "/w/a.htm"
        << "/w/a.htm" << SetResult::Unchanged << "/w/a.htm" << true;
    QTest::newRow("another value replaces it")
        << "/w/a.htm"
        << "/w/b.htm" << SetResult::Changed << "/w/b.htm" << true;
    QTest::newRow("values differing only in case differ")
        << "/w/a.htm"
        << "/w/A.htm" << SetResult::Changed << "/w/A.htm" << true;
    QTest::newRow("empty value removes the entry") << "/w/a.htm"
                                                   << "" << SetResult::Changed << "" << false;
    QTest::newRow("empty value without an entry changes nothing")
        << ""
        << "" << SetResult::Unchanged << "" << false;
    QTest::newRow("a value after removal is a change")
        << ""
        << "/w/a.htm" << SetResult::Changed << "/w/a.htm" << true;
}

void TestSharedStringList::setIfDifferent()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(SetResult, secondResult);
    QFETCH(QString, held);
    QFETCH(bool, entryExists);

    SharedStringList list(4096);
    QCOMPARE(list.set(QStringLiteral("other"), QStringLiteral("kept")), SetResult::Changed);
    QCOMPARE(list.set(QString(), first),
             first.isEmpty() ? SetResult::Unchanged : SetResult::Changed);
    QCOMPARE(list.set(QString(), second), secondResult);
    QCOMPARE(list.value(QString()), held);
    QCOMPARE(list.contains(QString()), entryExists);
    QCOMPARE(list.value(QStringLiteral("other")), QStringLiteral("kept"));
    QCOMPARE(list.value(QStringLiteral("missing")), QString());
    // The text's size follows every change, removals included.
    const qsizetype expected =
        SharedStringList::entrySize(QStringLiteral("other"), QStringLiteral("kept")) +
        (entryExists ? SharedStringList::entrySize(QString(), held) : 0);
    QCOMPARE(list.textSize(), expected);
}

void TestSharedStringList::aChangeThatDoesNotFitLeavesTheListAsItWas()
{
    SharedStringList list(64);
    // "=" + value + CR LF: 61 bytes of value fill the list exactly; multi-byte characters
    // count in UTF-8.
    const QString fits(61, QLatin1Char('a'));
    QCOMPARE(list.set(QString(), fits), SetResult::Changed);
    QCOMPARE(list.textSize(), 64);

    QCOMPARE(list.set(QString(), QString(62, QLatin1Char('b'))), SetResult::TooBig);
    QCOMPARE(list.set(QString(), QString(31, QChar(0x00E9))), SetResult::TooBig);
    QCOMPARE(list.set(QStringLiteral("x"), QStringLiteral("y")), SetResult::TooBig);
    QCOMPARE(list.value(QString()), fits);
    QCOMPARE(list.size(), 1);

    // Replacing with a shorter value frees room.
    QCOMPARE(list.set(QString(), QString(30, QChar(0x00E9))), SetResult::Changed);
    QCOMPARE(list.set(QStringLiteral("x"), QStringLiteral("y")), SetResult::TooBig);
    QCOMPARE(list.set(QString(), QStringLiteral("short")), SetResult::Changed);
    QCOMPARE(list.set(QStringLiteral("x"), QStringLiteral("y")), SetResult::Changed);
}

QTEST_GUILESS_MAIN(TestSharedStringList)
#include "SharedStringListTest.moc"
