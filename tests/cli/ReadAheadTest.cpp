#include "cli/ReadAhead.h"

#include "text/Error.h"

#include <QTest>
#include <algorithm>
#include <atomic>
#include <string>

using vorlin::cli::ReadAhead;

namespace {
// A file of `pieces` reads, the last one short, whose read number `failAt` fails, as a
// disk error would; piece i is filled with the byte i.
struct PieceFile
{
    int pieces = 0;
    int failAt = -1;
    std::atomic<int> reads{0};
    bool done = false; // used on the reading thread only

    std::size_t size(int i) const { return i + 1 == pieces ? 1000 : ReadAhead::PieceSize; }
    std::size_t read(char *buffer, std::size_t room)
    {
        const int i = reads++;
        if (i == failAt)
            throw vorlin::Error("Input/output error");
        if (i >= pieces || room < size(i))
            return 0;
        std::fill_n(buffer, size(i), char(i));
        done = i + 1 == pieces;
        return size(i);
    }
};

bool holds(const ReadAhead::Piece &piece, const PieceFile &file, int i)
{
    return piece.bytes.size() == file.size(i) &&
           piece.bytes.find_first_not_of(char(i)) == std::string_view::npos;
}
} // namespace

class ReadAheadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pieces_data();
    void pieces();
};

void ReadAheadTest::pieces_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("failAt");
    QTest::addColumn<int>("taken"); // the taker stops after this many pieces
    QTest::newRow("whole file") << 11 << -1 << 11;
    QTest::newRow("one piece") << 1 << -1 << 1;
    QTest::newRow("error at once") << 11 << 0 << 11;
    QTest::newRow("error after pieces") << 11 << 7 << 11;
    QTest::newRow("error after a full ring") << 11 << int(ReadAhead::Buffers) << 11;
    QTest::newRow("stop at the first piece") << 50 << -1 << 1;
    QTest::newRow("stop later") << 50 << -1 << 9;
}

// Every piece comes in order, the last one marked; an error comes after the pieces read
// before it; a taker that stops early ends the reading at once.
void ReadAheadTest::pieces()
{
    QFETCH(int, pieces);
    QFETCH(int, failAt);
    QFETCH(int, taken);
    PieceFile file;
    file.pieces = pieces;
    file.failAt = failAt;
    {
        ReadAhead ahead([&](char *buffer, std::size_t room) { return file.read(buffer, room); },
                        [&] { return file.done; });
        const int good = failAt < 0 ? taken : failAt;
        for (int i = 0; i < good; ++i) {
            const ReadAhead::Piece piece = ahead.next();
            QVERIFY2(holds(piece, file, i), qPrintable(QString::number(i)));
            QCOMPARE(piece.last, i + 1 == pieces);
        }
        if (failAt >= 0) {
            try {
                ahead.next();
                QFAIL("no error");
            } catch (const vorlin::Error &e) {
                QCOMPARE(std::string(e.what()), std::string("Input/output error"));
            }
        }
    }
    // Stopped: no more than a ring full beyond what was taken was read.
    QVERIFY(file.reads <= taken + int(ReadAhead::Buffers) + 1);
}

QTEST_MAIN(ReadAheadTest)
#include "ReadAheadTest.moc"
