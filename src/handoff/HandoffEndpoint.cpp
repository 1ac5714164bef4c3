/*
 * Picks the folder where one user's instances meet, identifies the process behind a socket, and
 * turns a request into bytes and back. The sender uses encodeRequest() and checks frameSize()
 * first; the receiver calls readRequest() as bytes arrive. Both directions rest on the same
 * size-prefixed field, so a change to the layout must be made in the encoder, the size calculation
 * and the reader together.
 */
#include "handoff/HandoffEndpoint.h"

#include "base/Error.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlin::handoff {

namespace {
constexpr quint8 SetRequest = 1;
constexpr qsizetype SizeFieldBytes = 4;

void appendField(QByteArray &out, const QByteArray &field)
{
    const quint32 size = qToBigEndian(quint32(field.size()));
    out.append(reinterpret_cast<const char *>(&size), SizeFieldBytes);
    out.append(field);
}

// Reads one size-prefixed field from `body` at `pos`; false when it runs past the end.
bool takeField(const QByteArray &body, qsizetype &pos, QByteArray &field)
{
    // Needs `pos` to be within `body`; on false, `pos` may already have moved past the size field.
    if (body.size() - pos < SizeFieldBytes)
        return false;
    const quint32 size = qFromBigEndian<quint32>(body.constData() + pos);
    pos += SizeFieldBytes;
    // Compared with the bytes left, in 64 bits, so a size as large as 4294967295 cannot overflow a
    // sum.
    if (size > quint64(body.size() - pos))
        return false;
    field = body.mid(pos, qsizetype(size));
    pos += qsizetype(size);
    return true;
}

bool decodeUtf8(const QByteArray &bytes, QString &text)
{
    // A leading U+FEFF is part of the text, not a byte order mark to drop.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    text = decoder.decode(bytes);
    // False for malformed UTF-8; `text` has been overwritten even then.
    return !decoder.hasError();
}
} // namespace

bool isPrivateFolder(const QString &path, QString *why)
{
    struct stat st
    {
    };
    // lstat() looks at a link itself, so a link to a folder fails the folder test below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QString reason;
    if (!S_ISDIR(st.st_mode))
        reason = QStringLiteral("it is not a folder");
    else if (st.st_uid != ::geteuid())
        reason = QStringLiteral("it belongs to another user");
    else if ((st.st_mode & 077) != 0)
        reason = QStringLiteral("other users may enter it");
    if (why)
        *why = reason;
    return reason.isEmpty();
}

QString privateFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // A runtime folder that fails the check is passed over without an error, and the temp folder
    // is tried.
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return runtime;

    const QString own =
        QDir::tempPath() + QStringLiteral("/vorlin-%1").arg(qulonglong(::geteuid()));
    const QByteArray ownName = QFile::encodeName(own);
    // A folder that already exists is accepted here whoever made it; the check below decides
    // whether it may be used.
    if (::mkdir(ownName.constData(), 0700) != 0 && errno != EEXIST) {
        throw Error(QStringLiteral("Cannot create the folder %1: %2")
                        .arg(own, QString::fromLocal8Bit(std::strerror(errno)))
                        .toStdString());
    }
    QString why;
    if (!isPrivateFolder(own, &why))
        throw Error(
            QStringLiteral("The folder %1 is not safe to use: %2").arg(own, why).toStdString());
    return own;
}

std::optional<uid_t> peerUid(qintptr socketDescriptor)
{
    struct ucred credentials
    {
    };
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

QByteArray encodeRequest(const Request &request)
{
    QByteArray body;
    body.append(char(SetRequest));
    appendField(body, request.name.toUtf8());
    appendField(body, request.value);
    appendField(body, request.activationToken);
    QByteArray frame;
    appendField(frame, body);
    return frame;
}

qsizetype frameSize(const Request &request)
{
    // Must equal the length of what encodeRequest() builds: a name of 1 byte, a value of 3 and no
    // token give 4 + 1 + 12 + 1 + 3 = 21.
    return SizeFieldBytes + 1 + 3 * SizeFieldBytes + request.name.toUtf8().size() +
           request.value.size() + request.activationToken.size();
}

ReadStatus readRequest(QIODevice &device, qsizetype maxSize, Request &request)
{
    // Peeking consumes nothing, so after Incomplete the caller can try again from the same
    // position.
    const QByteArray head = device.peek(SizeFieldBytes);
    if (head.size() < SizeFieldBytes)
        return ReadStatus::Incomplete;
    const quint32 bodySize = qFromBigEndian<quint32>(head.constData());
    // The limit includes the size field: with a `maxSize` of 4096, a body of 4092 bytes passes and
    // 4093 is Invalid.
    if (quint64(bodySize) + SizeFieldBytes > quint64(maxSize))
        return ReadStatus::Invalid;
    if (device.bytesAvailable() < SizeFieldBytes + qint64(bodySize))
        return ReadStatus::Incomplete;
    device.skip(SizeFieldBytes);
    const QByteArray body = device.read(bodySize);

    // Parsing starts after the kind byte. The empty test must come first, as it guards body[0];
    // bytes left over after the third field make the request Invalid.
    qsizetype pos = 1;
    QByteArray name, value, token;
    if (body.isEmpty() || quint8(body[0]) != SetRequest || !takeField(body, pos, name) ||
        !takeField(body, pos, value) || !takeField(body, pos, token) || pos != body.size())
        return ReadStatus::Invalid;
    Request parsed;
    if (!decodeUtf8(name, parsed.name))
        return ReadStatus::Invalid;
    parsed.value = value;
    parsed.activationToken = token;
    // Assigned only once everything has parsed, so `request` is untouched on any other status.
    request = std::move(parsed);
    return ReadStatus::Complete;
}

} // namespace vorlin::handoff
