// The printer text device's layout against fake metrics whose widths are easy to count.

#include "print/PrintLayout.h"

#include <QTest>

namespace {

// Most characters are 10 units wide; 'i' is 1 (to reach any position), 'W' is 30, 'M' is
// 150 (wider than the pages used here) and a combining acute accent is 5. A run is
// `tracking` units wider per pair of neighbouring characters than its characters one by
// one, as kerning and rounding make real runs.
class FakeMetrics : public PrintFontMetrics
{
public:
    // Tracking may be negative, which makes a run narrower than the sum of its characters.
    explicit FakeMetrics(int tracking = 0) : m_tracking(tracking) {}

    // Counts code points and not UTF-16 units, so a surrogate pair is one character of 10 units.
    // Tracking applies between neighbours only: with a tracking of 1, "a" is 10 wide and "aa" is
    // 21.
    int width(QStringView text) const override
    {
        int sum = 0;
        int count = 0;
        for (char32_t c : text.toUcs4()) {
            sum += c == U'i' ? 1 : c == U'W' ? 30 : c == U'M' ? 150 : c == 0x301 ? 5 : 10;
            ++count;
        }
        return count > 1 ? sum + m_tracking * (count - 1) : sum;
    }
    int averageCharWidth() const override { return 10; }
    // The two heights differ so that the expected positions show which one a line used: 22 with
    // the 2 units of spacing for a line with text, 18 for one without.
    int textHeight(QStringView) const override { return 20; }
    int charHeight() const override { return 18; }

private:
    int m_tracking;
};

// "x,y,text" for each run, runs joined by ";", pages by " | ".
QString describe(const std::vector<PrintPage> &pages)
{
    QStringList pageTexts;
    for (const PrintPage &page : pages) {
        QStringList runs;
        for (const PrintRun &run : page.runs)
            runs.append(QStringLiteral("%1,%2,%3").arg(run.x).arg(run.y).arg(run.text));
        // A page without runs adds an empty string, so a blank page still shows in the result as
        // nothing between two separators.
        pageTexts.append(runs.join(QLatin1Char(';')));
    }
    return pageTexts.join(QStringLiteral(" | "));
}

} // namespace

class PrintLayoutTest : public QObject
{
    Q_OBJECT

private:
    // The rows of lines, tabs and pages stream their values in this order: tracking, page width,
    // page height, text, expected layout.
    void addColumns()
    {
        QTest::addColumn<int>("tracking");
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("expected");
    }
    void checkLayout()
    {
        QFETCH(int, tracking);
        QFETCH(int, pageWidth);
        QFETCH(int, pageHeight);
        QFETCH(QString, written);
        QFETCH(QString, expected);
        // The metrics are declared before the layout and so outlive it, whether or not it keeps a
        // reference to them.
        const FakeMetrics metrics(tracking);
        PrintLayout layout(metrics, pageWidth, pageHeight);
        layout.write(written);
        QCOMPARE(describe(layout.pages()), expected);
    }

private slots:
    // A line with text is 20 + 2 = 22 units high, a line without text 18.
    void lines_data()
    {
        addColumns();
        QTest::newRow("fits to the edge exactly") << 0 << 100 << 1000 << "abcdefghij\r\nk"
                                                  << "0,0,abcdefghij;0,22,k";
        QTest::newRow("broken after the last character that fits")
            << 0 << 100 << 1000 << "abcdefghijk"
            << "0,0,abcdefghij;0,22,k";
        QTest::newRow("broken again and again") << 0 << 100 << 1000 << QString(25, QLatin1Char('a'))
                                                << "0,0,aaaaaaaaaa;0,22,aaaaaaaaaa;0,44,aaaaa";
        // The first run ends at 60 and the tab moves on to 80, which leaves 20 units: "gh" fills
        // them exactly and "j" goes to the next line.
        QTest::newRow("the rest of a run that met the edge") << 0 << 100 << 1000 << "abcdef\tghj"
                                                             << "0,0,abcdef;80,0,gh;0,22,j";
        QTest::newRow("CR does nothing") << 0 << 100 << 1000 << "ab\rcd\r\nx"
                                         << "0,0,ab;20,0,cd;0,22,x";
        QTest::newRow("LF alone ends the line") << 0 << 100 << 1000 << "ab\ncd"
                                                << "0,0,ab;0,22,cd";
        // The line with "a" takes 22 and the two empty ones 18 each, so "b" is at 22 + 18 + 18 =
        // 58.
        QTest::newRow("a line without text is a character high")
            << 0 << 100 << 1000 << "a\r\n\r\n\r\nb"
            << "0,0,a;0,58,b";
        QTest::newRow("a blank is text") << 0 << 100 << 1000 << " \r\nb"
                                         << "0,0, ;0,22,b";
        // At 150 units "M" fits on no line of this page, so it must be placed anyway or the layout
        // would never get past it. The "a" after it starts another line.
        QTest::newRow("a character wider than the page takes a line of its own")
            << 0 << 100 << 1000 << "aMa"
            << "0,0,a;0,22,M;0,44,a";
        QTest::newRow("a wide character does not fit in the rest of a line")
            << 0 << 100 << 1000 << "aaaaaaaaW"
            << "0,0,aaaaaaaa;0,22,W";
        // Nine letters reach 90 and the pair would end at 100, past the edge at 95, so both of its
        // halves move down together.
        QTest::newRow("a surrogate pair stays whole")
            << 0 << 95 << 1000 << QStringLiteral("aaaaaaaaa\U0001F600b")
            << QStringLiteral("0,0,aaaaaaaaa;0,22,\U0001F600b");
        // The "e" alone would end exactly at 100, but with its accent it needs 15 units and would
        // reach 105. Letter and accent are therefore measured and moved as one.
        QTest::newRow("a letter keeps its accent")
            << 0 << 100 << 1000 << QStringLiteral("aaaaaaaaae\u0301b")
            << QStringLiteral("0,0,aaaaaaaaa;0,22,e\u0301b");
        // Nine characters measure 90 + 8 = 98, ten measure 100 + 9 = 109. Adding up single widths
        // would wrongly let the tenth in.
        QTest::newRow("a run wider than its characters") << 1 << 100 << 1000 << "aaaaaaaaaaa"
                                                         << "0,0,aaaaaaaaa;0,22,aa";
        // Eleven characters measure 110 - 10 = 100 and just fit, twelve measure 120 - 11 = 109.
        // Adding up single widths would break after ten.
        QTest::newRow("a run narrower than its characters") << -1 << 100 << 1000 << "aaaaaaaaaaaa"
                                                            << "0,0,aaaaaaaaaaa;0,22,a";
    }
    void lines() { checkLayout(); }

    // Tab stops every 80 units (eight average widths of 10).
    void tabs_data()
    {
        addColumns();
        QTest::newRow("from the start") << 0 << 200 << 1000 << "\tx"
                                        << "80,0,x";
        // The text ends at 70 + 8 = 78. With one more "i", in the next row, it ends at 79 and the
        // stop at 80 is passed over for 160.
        QTest::newRow("two units before a stop") << 0 << 200 << 1000 << "aaaaaaaiiiiiiii\tx"
                                                 << "0,0,aaaaaaaiiiiiiii;80,0,x";
        QTest::newRow("one unit before a stop moves on to the next")
            << 0 << 200 << 1000 << "aaaaaaaiiiiiiiii\tx"
            << "0,0,aaaaaaaiiiiiiiii;160,0,x";
        QTest::newRow("at a stop") << 0 << 200 << 1000 << "aaaaaaaa\tx"
                                   << "0,0,aaaaaaaa;160,0,x";
        QTest::newRow("two tabs") << 0 << 200 << 1000 << "\t\tx"
                                  << "160,0,x";
        // The second tab reaches 160, the page width itself, where no character has room, so "x"
        // starts the next line.
        QTest::newRow("a stop on the right edge") << 0 << 160 << 1000 << "a\t\tx"
                                                  << "0,0,a;0,22,x";
        // From 90 the next stop is 160, beyond the edge at 150. The tab is used up by the line
        // break: "x" starts at 0 and not at a stop.
        QTest::newRow("past the right edge starts a new line") << 0 << 150 << 1000 << "aaaaaaaaa\tx"
                                                               << "0,0,aaaaaaaaa;0,22,x";
        // The first line was ended by a tab but holds no run, so it is only 18 high.
        QTest::newRow("a line of tabs only has no text") << 0 << 150 << 1000 << "\t\tx"
                                                         << "0,18,x";
    }
    void tabs() { checkLayout(); }

    // With lines of 22, a page of 110 holds four: after the third the position is 66,
    // not below 110 - 2 * 22 = 66; after the fourth it is.
    void pages_data()
    {
        addColumns();
        QTest::newRow("the last line that still fits")
            << 0 << 100 << 110 << "a\r\nb\r\nc\r\nd\r\ne\r\n"
            << "0,0,a;0,22,b;0,44,c;0,66,d | 0,0,e";
        // The limit is now 109 - 44 = 65, and the 66 reached after the third line is past it, so
        // "d" opens the second page.
        QTest::newRow("one unit less") << 0 << 100 << 109 << "a\r\nb\r\nc\r\nd\r\ne\r\n"
                                       << "0,0,a;0,22,b;0,44,c | 0,0,d;0,22,e";
        // The fourth line leaves the position at 88, past the limit of 66, yet a new page appears
        // only once something is written on it.
        QTest::newRow("a full last page is not followed by a blank one")
            << 0 << 100 << 110 << "a\r\nb\r\nc\r\nd\r\n"
            << "0,0,a;0,22,b;0,44,c;0,66,d";
        // Three empty lines move the position to 54, far past the limit of 54 - 44 = 10 that ends
        // a page after a line with text. Text still goes on this page because 54 is not beyond its
        // height.
        QTest::newRow("lines without text take nothing off the page")
            << 0 << 100 << 54 << "\r\n\r\n\r\nx"
            << "0,54,x";
        // Here 54 is beyond the height of 53, so "x" moves to a new page and the first one stays
        // blank.
        QTest::newRow("below the page after lines without text")
            << 0 << 100 << 53 << "\r\n\r\n\r\nx"
            << " | 0,0,x";
        // The fourth empty line is itself moved to the new page and takes its 18 units there,
        // which puts "x" at 18.
        QTest::newRow("an empty line goes to the new page") << 0 << 100 << 53 << "\r\n\r\n\r\n\r\nx"
                                                            << " | 0,18,x";
        // The form feed also returns to the left edge: "cd" starts at 0, not at the 20 where "ab"
        // ended.
        QTest::newRow("form feed starts a new page at once") << 0 << 100 << 1000 << "ab\fcd\r\ne"
                                                             << "0,0,ab | 0,0,cd;0,22,e";
        QTest::newRow("form feeds in a row leave a blank page") << 0 << 100 << 1000 << "a\f\fb"
                                                                << "0,0,a |  | 0,0,b";
        // Unlike a full page, a form feed creates the next page even when nothing follows it.
        QTest::newRow("form feed at the end") << 0 << 100 << 1000 << "a\r\n\f"
                                              << "0,0,a | ";
        // The limit is 66 - 44 = 22. The position is exactly 22 after "a", so the b's still fit;
        // after them it is 44, and the rest of the broken line goes to the next page.
        QTest::newRow("broken line across a page") << 0 << 100 << 66 << "a\r\nbbbbbbbbbbcc"
                                                   << "0,0,a;0,22,bbbbbbbbbb | 0,0,cc";
    }
    void pages() { checkLayout(); }

    void writeLineEndsTheLine()
    {
        const FakeMetrics metrics;
        PrintLayout layout(metrics, 200, 1000);
        layout.writeLine(u" ");
        // Leading blanks stay part of the run, so it is placed at 0 with its ten blanks and not at
        // 100 without them.
        layout.writeLine(u"          ab");
        layout.writeLine(u"cd");
        QCOMPARE(describe(layout.pages()), QStringLiteral("0,0, ;0,22,          ab;0,44,cd"));
    }

    // The from and to columns count pages from 1, and 0 for both means all pages; the expected
    // values are indexes from 0.
    void pageOrder_data()
    {
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("collate");
        QTest::addColumn<bool>("lastFirst");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("all") << 3 << 0 << 0 << 1 << false << false << QList<int>{0, 1, 2};
        QTest::newRow("range") << 5 << 2 << 3 << 1 << false << false << QList<int>{1, 2};
        // The end of the range is cut to the last page, while a range that starts after it, in the
        // next row, gives no pages at all.
        QTest::newRow("range past the end")
            << 3 << 2 << 9 << 1 << false << false << QList<int>{1, 2};
        QTest::newRow("range outside") << 2 << 3 << 4 << 1 << false << false << QList<int>{};
        QTest::newRow("last page first")
            << 3 << 0 << 0 << 1 << false << true << QList<int>{2, 1, 0};
        QTest::newRow("collated copies")
            << 2 << 0 << 0 << 2 << true << false << QList<int>{0, 1, 0, 1};
        QTest::newRow("uncollated copies")
            << 2 << 0 << 0 << 2 << false << false << QList<int>{0, 0, 1, 1};
        // Pages 2 to 3 are the indexes 1 and 2, reversed to 2, 1; collating then repeats that
        // whole sequence for the second copy.
        QTest::newRow("everything") << 4 << 2 << 3 << 2 << true << true << QList<int>{2, 1, 2, 1};
    }
    void pageOrder()
    {
        QFETCH(int, pageCount);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, copies);
        QFETCH(bool, collate);
        QFETCH(bool, lastFirst);
        QFETCH(QList<int>, expected);
        const std::vector<int> order =
            printedPageOrder(pageCount, from, to, copies, collate, lastFirst);
        QCOMPARE(QList<int>(order.begin(), order.end()), expected);
    }
};

// The fake metrics need no font or screen, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(PrintLayoutTest)
#include "PrintLayoutTest.moc"
