/*
 * Runs the removal of HTML tags over one table of texts, first in a single call and then in two
 * pieces. The rows fix the rule that a tag runs from a < to the first > whatever stands between.
 * The second test cuts each text at every position, so the stripper must remember between calls
 * whether it is inside a tag.
 */
#include "text/TagStripper.h"

#include <QTest>

#include <string>

using namespace std::string_literals;

class TagStripperTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void strip_data();
    void strip();
    // Qt Test finds a test's rows by the _data name, so sharing the table takes this forwarding
    // slot.
    void piecesGiveTheSameBytes_data() { strip_data(); }
    void piecesGiveTheSameBytes();
};

void TagStripperTest::strip_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    auto row = [](const char *name, const std::string &in, const std::string &out) {
        QTest::newRow(name) << QByteArray(in.data(), qsizetype(in.size()))
                            << QByteArray(out.data(), qsizetype(out.size()));
    };
    row("tag between letters", "a<b>c", "ac");
    row("greater-than outside a tag stays", "x > y", "x > y");
    row("unclosed tag removes the rest", "a<b", "a");
    row("second < inside a tag changes nothing", "<<a>b>", "b>");
    row("empty text", "", "");
    row("line break inside a tag goes with it", "one<br\r\n>two", "onetwo");
    row("character references stay", "&lt;p&gt;", "&lt;p&gt;");
    row("comment ends at its first >", "<!-- a > b -->", " b -->");
    row("quoted > ends the tag", "<a title=\"x>y\">z</a>", "y\">z");
    row("script text stays, its < opens a tag", "<script>if (a < b) x();</script>", "if (a ");
    row("style text stays", "<style>p { }</style>ok", "p { }ok");
    row("blank lines and spaces kept", "a\r\n\r\n  <p>  b", "a\r\n\r\n    b");
    row("bytes outside ASCII pass", "caf\xc3\xa9 <i>\xa0\xff</i>", "caf\xc3\xa9 \xa0\xff");
    // The s suffix keeps the NUL bytes, at which a plain literal would end.
    row("NUL and Ctrl-Z are ordinary", "a\0b<\0>c\x1a"s, "a\0bc\x1a"s);
    row("only a tag", "<html>", "");
    row("lone >", ">", ">");
}

void TagStripperTest::strip()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    const std::string out = vorlin::strip(std::string_view(text.constData(), size_t(text.size())));
    QCOMPARE(QByteArray(out.data(), qsizetype(out.size())), expected);
}

void TagStripperTest::piecesGiveTheSameBytes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    const std::string_view all(text.constData(), size_t(text.size()));
    // Both ends are included, so either piece may be empty. In "a<b>c" a cut of 2 ends the first
    // piece inside the tag.
    for (size_t cut = 0; cut <= all.size(); ++cut) {
        vorlin::TagStripper stripper;
        std::string out;
        stripper.feed(all.substr(0, cut), out);
        stripper.feed(all.substr(cut), out);
        QCOMPARE(QByteArray(out.data(), qsizetype(out.size())), expected);
    }
}

QTEST_APPLESS_MAIN(TagStripperTest)
#include "TagStripperTest.moc"
