#include "settings/PrivateProfile.h"

#include "files/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlin::profile {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

enum class LineKind
{
    Other,
    Section,
    Key
};

// One line of the file: where its text lies (without its line break), where the line
// ends (after its line break), and what it holds.
struct Line
{
    qsizetype begin = 0;
    qsizetype textEnd = 0;
    qsizetype end = 0;
    LineKind kind = LineKind::Other;
    QByteArrayView name;  // the section's or the key's name, trimmed
    QByteArrayView value; // a key's value, trimmed
};

Line parseLine(QByteArrayView content, qsizetype begin)
{
    Line line;
    line.begin = begin;
    // A line ends at CR LF, at a lone LF or at a lone CR, as other editors write them.
    qsizetype at = begin;
    while (at < content.size() && content[at] != '\n' && content[at] != '\r')
        ++at;
    line.textEnd = at;
    if (at < content.size())
        at += (content[at] == '\r' && at + 1 < content.size() && content[at + 1] == '\n') ? 2 : 1;
    line.end = at;

    QByteArrayView text = content.sliced(begin, line.textEnd - begin);
    // A byte-order mark before the first line is not part of it.
    if (begin == 0 && text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    const QByteArrayView body = trimmed(text);
    if (body.isEmpty() || body.front() == ';')
        return line;
    if (body.front() == '[') {
        const qsizetype close = body.indexOf(']');
        if (close > 0) {
            line.kind = LineKind::Section;
            line.name = trimmed(body.sliced(1, close - 1));
            return line;
        }
    }
    const qsizetype equals = body.indexOf('=');
    if (equals >= 0) {
        line.kind = LineKind::Key;
        line.name = trimmed(body.first(equals));
        line.value = trimmed(body.sliced(equals + 1));
    }
    return line;
}

// Where a key of a section lies in the file.
struct Place
{
    std::optional<Line> section; // the first matching section's header
    std::optional<Line> key;     // the first matching key in that section
    qsizetype insertAt = -1;     // end of the section's last key line, or of its header
};

Place locate(QByteArrayView content, QByteArrayView section, QByteArrayView key)
{
    Place place;
    bool inSection = false;
    for (qsizetype pos = 0; pos < content.size();) {
        const Line line = parseLine(content, pos);
        pos = line.end;
        if (line.kind == LineKind::Section) {
            if (inSection)
                break;
            if (sameName(line.name, section)) {
                inSection = true;
                place.section = line;
                place.insertAt = line.end;
            }
        } else if (inSection && line.kind == LineKind::Key) {
            place.insertAt = line.end;
            if (!place.key && sameName(line.name, key))
                place.key = line;
        }
    }
    return place;
}

QByteArrayView withoutOuterQuotes(QByteArrayView value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

// The start of `content` up to `at`, with a line break after it when the line it ends
// has none (the file's last line without a line break). A lone CR is a line break too:
// a CR LF after it would make the line's value end in a CR.
QByteArray upToLineEnd(QByteArrayView content, qsizetype at)
{
    QByteArray out = content.first(at).toByteArray();
    if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
        out += "\r\n";
    return out;
}

// The whole file, or nothing when it cannot be read. Only a regular file is a settings
// file: a named pipe or a device could keep the reader waiting for ever, before any
// window is shown, so it is not even opened for a read that may wait.
std::optional<QByteArray> readFile(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    int fd;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return content;
}

} // namespace

std::optional<QByteArray> findValue(QByteArrayView content, QByteArrayView section,
                                    QByteArrayView key)
{
    const Place place = locate(content, section, key);
    if (!place.key)
        return std::nullopt;
    return withoutOuterQuotes(place.key->value).toByteArray();
}

QByteArray withValue(QByteArrayView content, QByteArrayView section, QByteArrayView key,
                     QByteArrayView value)
{
    const Place place = locate(content, section, key);
    if (place.key) {
        QByteArray out = content.first(place.key->begin).toByteArray();
        out += place.key->name;
        out += '=';
        out += value;
        out += content.sliced(place.key->textEnd);
        return out;
    }
    const QByteArray newKey = key.toByteArray() + '=' + value.toByteArray() + "\r\n";
    if (place.section) {
        QByteArray out = upToLineEnd(content, place.insertAt);
        out += newKey;
        out += content.sliced(place.insertAt);
        return out;
    }
    QByteArray out = upToLineEnd(content, content.size());
    out += '[' + section.toByteArray() + "]\r\n";
    out += newKey;
    return out;
}

QString readString(const QString &fileName, const QString &section, const QString &key,
                   const QString &defaultValue, qsizetype maxLength)
{
    const std::optional<QByteArray> content = readFile(fileName);
    if (!content)
        return defaultValue;
    const std::optional<QByteArray> value = findValue(*content, section.toUtf8(), key.toUtf8());
    if (!value)
        return defaultValue;
    QString text = QString::fromUtf8(*value);
    if (text.size() > maxLength) {
        qsizetype cut = maxLength;
        // Never end on the first half of a surrogate pair.
        if (cut > 0 && text[cut - 1].isHighSurrogate())
            --cut;
        text.truncate(cut);
    }
    return text;
}

bool writeString(const QString &fileName, const QString &section, const QString &key,
                 const QString &value)
{
    QByteArray content;
    const QFileInfo info(fileName);
    if (info.exists()) {
        // Rewriting a file that cannot be read would lose the rest of it.
        std::optional<QByteArray> existing = readFile(fileName);
        if (!existing)
            return false;
        content = std::move(*existing);
    }
    const QByteArray updated = withValue(content, section.toUtf8(), key.toUtf8(), value.toUtf8());
    if (info.exists() && updated == content)
        return true;

    return replaceFile(fileName, updated) == WriteResult::Written;
}

} // namespace vorlin::profile
