/*
 * Pins down the byte layout of handoff requests: a request must come back unchanged from
 * encodeRequest() and readRequest(), a partial one must stay unread, and a malformed one must be
 * refused. The helpers in the unnamed namespace build frames by hand, so the bad cases do not
 * depend on the encoder. The reads share a limit of 4096 bytes, and the oversized cases are built
 * around it.
 */
#include "handoff/HandoffEndpoint.h"

#include <QBuffer>
#include <QTest>
#include <QtEndian>

using namespace vorlin::handoff;

Q_DECLARE_METATYPE(ReadStatus)

namespace {
QByteArray be32(quint32 n)
{
    const quint32 big = qToBigEndian(n);
    return QByteArray(reinterpret_cast<const char *>(&big), 4);
}
QByteArray field(const QByteArray &bytes)
{
    return be32(quint32(bytes.size())) + bytes;
}
// The announced length leaves out its own four bytes: a 15-byte body is preceded by 00 00 00 0F
// and makes 19 bytes in all.
QByteArray frame(const QByteArray &body)
{
    return be32(quint32(body.size())) + body;
}
} // namespace

class TestHandoffWire : public QObject
{
    Q_OBJECT
private slots:
    void requestsRoundTrip_data();
    void requestsRoundTrip();
    void requestArrivingInPieces();
    void badInput_data();
    void badInput();
};

void TestHandoffWire::requestsRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("UTF-8 name") << QString() << QStringLiteral("/home/é/page (1).htm").toUtf8();
    // A file name is bytes: one written by an older system need not be valid UTF-8.
    QTest::newRow("Latin-1 name") << QString() << QByteArray("/home/caf\xe9.html");
    QTest::newRow("leading U+FEFF kept")
        << QStringLiteral("\uFEFFkey") << QByteArray("\xef\xbb\xbf/w/bom.htm");
}

void TestHandoffWire::requestsRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, value);
    const Request sent{name, value, "token-42"};
    QByteArray wire = encodeRequest(sent);
    // Compared before the extra bytes go on, which would make the wire longer than frameSize()
    // says.
    QCOMPARE(wire.size(), frameSize(sent));
    wire += "trailing";
    QBuffer buffer(&wire);
    buffer.open(QIODevice::ReadOnly);
    Request got;
    QCOMPARE(readRequest(buffer, 4096, got), ReadStatus::Complete);
    QCOMPARE(got.name, sent.name);
    QCOMPARE(got.value, sent.value);
    QCOMPARE(got.activationToken, sent.activationToken);
    // Only the request itself is taken.
    QCOMPARE(buffer.readAll(), QByteArray("trailing"));
}

void TestHandoffWire::requestArrivingInPieces()
{
    const QByteArray wire = encodeRequest({QStringLiteral("k"), "v", {}});
    QByteArray arrived;
    QBuffer buffer(&arrived);
    buffer.open(QIODevice::ReadOnly);
    Request got;
    for (qsizetype n = 0; n < wire.size(); ++n) {
        // The buffer reads through its pointer to this array, so a longer prefix shows up without
        // reopening. The lengths run from 0 to one byte short of the whole.
        arrived = wire.left(n);
        buffer.seek(0);
        QCOMPARE(readRequest(buffer, 4096, got), ReadStatus::Incomplete);
        QCOMPARE(buffer.pos(), 0); // nothing is consumed until all of it is there
    }
    arrived = wire;
    buffer.seek(0);
    QCOMPARE(readRequest(buffer, 4096, got), ReadStatus::Complete);
    QCOMPARE(got.value, QByteArray("v"));
}

void TestHandoffWire::badInput_data()
{
    QTest::addColumn<QByteArray>("wire");

    const QByteArray good = "\x01" + field("") + field("/a") + field("");
    // The limit counts the length prefix too: 4093 + 4 = 4097, one over 4096. The answer must be
    // Invalid from the prefix alone, not Incomplete, or a reader would wait for a body it can
    // never accept.
    QTest::newRow("announced size over the limit, body not sent") << be32(4093);
    QTest::newRow("announced size near 4 GiB") << be32(0xFFFFFFFFu);
    QTest::newRow("empty body") << frame({});
    // Only the first byte differs from the good body, so nothing else can cause the refusal.
    QTest::newRow("unknown kind") << frame("\x02" + good.mid(1));
    QTest::newRow("field runs past the body") << frame("\x01" + be32(100) + "ab");
    QTest::newRow("missing field") << frame("\x01" + field("") + field("/a"));
    QTest::newRow("bytes after the last field") << frame(good + "x");
    QTest::newRow("name is not UTF-8")
        << frame("\x01" + field("\xff\xfe") + field("/a") + field(""));
    // Taken as a length, the first four characters are 0x47455420, more than a billion, so this
    // fails on size.
    QTest::newRow("text garbage") << QByteArray("GET / HTTP/1.0\r\n\r\n");
}

void TestHandoffWire::badInput()
{
    QFETCH(QByteArray, wire);
    QBuffer buffer(&wire);
    buffer.open(QIODevice::ReadOnly);
    Request got;
    QCOMPARE(readRequest(buffer, 4096, got), ReadStatus::Invalid);
}

QTEST_GUILESS_MAIN(TestHandoffWire)
#include "HandoffWireTest.moc"
