#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

class QIODevice;

namespace vorlin::handoff {

// Where the instances of one user meet: a folder that only this user can enter. The
// runtime folder when it is private; otherwise a folder of our own in the temp folder,
// named with the user id, created with mode 0700 and checked to be ours. Raises
// vorlin::Error when neither can be had safely.
QString privateFolder();
// True when `path` is a real folder (not a link) owned by this user that no one else
// may enter; otherwise false with the reason in `why`.
bool isPrivateFolder(const QString &path, QString *why = nullptr);

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> peerUid(qintptr socketDescriptor);

// One request: set the entry `name` to `value` (an empty value removes it), with the
// sender's window activation token, if it has one. The value is bytes: a file name is
// carried exactly as the system gave it, whatever its encoding.
struct Request
{
    QString name;
    QByteArray value;
    QByteArray activationToken;
};

// The one-byte answer to a request.
enum class Answer : char
{
    Changed = 'C',
    Unchanged = 'U',
    Refused = 'R'
};

// The sender's one byte after a Changed or Unchanged answer: it has the answer and
// ends. Only then does the holder take the request over, so that a request whose sender
// stopped waiting (and carries on by itself) is never acted on.
constexpr char Confirmation = 'K';

// A request on the wire: its size as a 32-bit big-endian number, then the kind byte
// and three fields, each a 32-bit big-endian size and that many bytes (the name in
// UTF-8, the value as it is). The size covers everything after itself.
QByteArray encodeRequest(const Request &request);
qsizetype frameSize(const Request &request);

enum class ReadStatus
{
    Incomplete,
    Invalid,
    Complete
};
// Takes one request from `device` when all of it has arrived. A request announced as
// larger than `maxSize` is Invalid at once, before its body is read or room is made for
// it; so is one whose body does not parse.
ReadStatus readRequest(QIODevice &device, qsizetype maxSize, Request &request);

} // namespace vorlin::handoff
