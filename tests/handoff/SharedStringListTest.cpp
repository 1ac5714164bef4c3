/*
 * Checks how a size-limited list of named values answers to a change and what it holds afterwards.
 * A data-driven test sets two values in turn on the entry with the empty name and compares result,
 * stored value, presence and text size, with a second entry alongside that must stay untouched.
 * Another test fills a 64-byte list to the brim and shows that a refused change leaves the old
 * content in place until a shorter value makes room.
 */
#include "handoff/SharedStringList.h"

#include <QTest>

using vorlin::handoff::SharedStringList;
using SetResult = SharedStringList::SetResult;

// SetResult is a column type in the test data, so Qt's meta-type system has to know it.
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
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<SetResult>("secondResult");
    QTest::addColumn<QString>("heldText");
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
    QFETCH(QString, firstText);
    QFETCH(QString, secondText);
    QFETCH(SetResult, secondResult);
    QFETCH(QString, heldText);
    QFETCH(bool, entryExists);
    const QByteArray first = firstText.toUtf8();
    const QByteArray second = secondText.toUtf8();
    const QByteArray held = heldText.toUtf8();

    SharedStringList list(4096);
    QCOMPARE(list.set(QStringLiteral("other"), "kept"), SetResult::Changed);
    // check() comes before set() with the same value: it must predict the result without storing
    // anything, or the set() after it would report Unchanged instead of Changed.
    QCOMPARE(list.check(QString(), first),
             first.isEmpty() ? SetResult::Unchanged : SetResult::Changed);
    QCOMPARE(list.set(QString(), first),
             first.isEmpty() ? SetResult::Unchanged : SetResult::Changed);
    QCOMPARE(list.check(QString(), second), secondResult);
    QCOMPARE(list.set(QString(), second), secondResult);
    QCOMPARE(list.value(QString()), held);
    // A removed entry and a missing one both read as an empty value, so only contains() can tell
    // that the entry itself is gone.
    QCOMPARE(list.contains(QString()), entryExists);
    QCOMPARE(list.value(QStringLiteral("other")), QByteArray("kept"));
    QCOMPARE(list.value(QStringLiteral("missing")), QByteArray());
    // The text's size follows every change, removals included.
    const qsizetype expected = SharedStringList::entrySize(QStringLiteral("other"), "kept") +
                               (entryExists ? SharedStringList::entrySize(QString(), held) : 0);
    // For a held "/w/a.htm" the entry with the empty name adds 1 + 8 + 2 = 11 bytes; once removed
    // it adds none.
    QCOMPARE(list.textSize(), expected);
}

void TestSharedStringList::aChangeThatDoesNotFitLeavesTheListAsItWas()
{
    SharedStringList list(64);
    // "=" + value + CR LF: 61 bytes of value fill the list exactly.
    const QByteArray fits(61, 'a');
    QCOMPARE(list.set(QString(), fits), SetResult::Changed);
    QCOMPARE(list.textSize(), 64);

    QCOMPARE(list.set(QString(), QByteArray(62, 'b')), SetResult::TooBig);
    // The limit counts UTF-8 bytes, not characters: 31 two-byte characters are 62 bytes, one more
    // than fits.
    QCOMPARE(list.set(QString(), QString(31, QChar(0x00E9)).toUtf8()), SetResult::TooBig);
    QCOMPARE(list.set(QStringLiteral("x"), "y"), SetResult::TooBig);
    QCOMPARE(list.value(QString()), fits);
    QCOMPARE(list.size(), 1);

    // Replacing with a shorter value frees room.
    QCOMPARE(list.set(QString(), QString(30, QChar(0x00E9)).toUtf8()), SetResult::Changed);
    // The 30 characters take 60 bytes, so the text is 63 long, and "x=y" with CR LF needs 5 more.
    // With "short" the text drops to 8 bytes, and the same entry fits at 13.
    QCOMPARE(list.set(QStringLiteral("x"), "y"), SetResult::TooBig);
    QCOMPARE(list.set(QString(), "short"), SetResult::Changed);
    QCOMPARE(list.set(QStringLiteral("x"), "y"), SetResult::Changed);
}

QTEST_GUILESS_MAIN(TestSharedStringList)
#include "SharedStringListTest.moc"
