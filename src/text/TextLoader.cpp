#include "text/TextLoader.h"

#include "base/Error.h"
#include "text/LargeBuffer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlin {

namespace {
constexpr char Cr = 13;
constexpr char Lf = 10;
constexpr char CtrlZ = 26;
constexpr std::size_t ChunkSize = 64 * 1024;
} // namespace

bool LineEndNormalizer::feed(std::string_view in, std::string &out)
{
    if (m_ended)
        return false;
    if (m_utf16 == Utf16::NotKnownYet) {
        if (m_units == Units::Bytes) {
            m_utf16 = Utf16::No;
        } else {
            // The first two bytes tell how the lines are read.
            const std::size_t taken = std::min(in.size(), 2 - m_start.size());
            m_start.append(in.substr(0, taken));
            in.remove_prefix(taken);
            if (m_start.size() < 2)
                return true;
            m_utf16 = m_start == "\xFF\xFE"   ? Utf16::LittleEndian
                      : m_start == "\xFE\xFF" ? Utf16::BigEndian
                                              : Utf16::No;
            std::string start;
            start.swap(m_start);
            if (!feed(start, out))
                return false;
        }
    }
    return m_utf16 == Utf16::No ? feedBytes(in, out) : feedUtf16(in, out);
}

void LineEndNormalizer::appendUnit(std::string &out, char16_t unit) const
{
    const char low = char(unit & 0xFF), high = char(unit >> 8);
    if (m_utf16 == Utf16::LittleEndian)
        out.append({low, high});
    else
        out.append({high, low});
}

bool LineEndNormalizer::feedUtf16(std::string_view in, std::string &out)
{
    for (const char byte : in) {
        if (m_oddByte < 0) {
            m_oddByte = static_cast<unsigned char>(byte);
            continue;
        }
        const auto first = char16_t(m_oddByte), second = char16_t(static_cast<unsigned char>(byte));
        m_oddByte = -1;
        const char16_t unit = m_utf16 == Utf16::LittleEndian ? char16_t(first | second << 8)
                                                             : char16_t(first << 8 | second);
        if (m_afterCr) {
            m_afterCr = false;
            if (unit == Lf)
                continue;
        }
        if (unit == CtrlZ) {
            finish(out);
            m_ended = true;
            return false;
        }
        if (unit == Cr) {
            appendUnit(out, Cr);
            appendUnit(out, Lf);
            m_atLineStart = true;
            m_afterCr = true;
            continue;
        }
        appendUnit(out, unit);
        m_atLineStart = false;
    }
    return true;
}

bool LineEndNormalizer::feedBytes(std::string_view in, std::string &out)
{
    const char *p = in.data();
    const char *const end = p + in.size();
    while (p < end) {
        if (m_afterCr) {
            m_afterCr = false;
            if (*p == Lf) {
                ++p;
                continue;
            }
        }
        // Most of a file is copied as it stands: CR LF pairs, lone LFs and all other bytes.
        const std::size_t run = m_kernels->plainRun(p, size_t(end - p));
        if (run != 0) {
            out.append(p, run);
            // Inside a run every CR has its LF, so the run ends a line exactly when it
            // ends with such a pair.
            m_atLineStart = run >= 2 && p[run - 2] == Cr && p[run - 1] == Lf;
            p += run;
            if (p == end)
                break;
        }
        if (*p == CtrlZ) {
            finish(out);
            m_ended = true;
            return false;
        }
        // A CR whose LF is missing, or not known yet: the line ends here either way, and a
        // LF that starts the next piece still belongs to this line end.
        out.append("\r\n", 2);
        m_atLineStart = true;
        m_afterCr = true;
        ++p;
    }
    return true;
}

void LineEndNormalizer::finish(std::string &out)
{
    if (m_utf16 == Utf16::NotKnownYet) {
        // Fewer than two bytes: no byte-order mark.
        m_utf16 = Utf16::No;
        std::string start;
        start.swap(m_start);
        feedBytes(start, out);
    }
    if (m_utf16 == Utf16::No) {
        if (!m_atLineStart)
            out.append("\r\n", 2);
    } else {
        if (!m_atLineStart) {
            appendUnit(out, Cr);
            appendUnit(out, Lf);
        }
        if (m_oddByte >= 0)
            out += char(m_oddByte);
        m_oddByte = -1;
    }
    m_atLineStart = true;
}

TextFileReader::TextFileReader(const std::string &path, PipeWriter pipeWriter,
                               std::chrono::milliseconds timeLimit, LineEndNormalizer::Units units)
    : TextFileReader(path, pipeWriter, units)
{
    m_deadline = std::chrono::steady_clock::now() + timeLimit;
    // Reads of a pipe or a device do not wait: the time left is waited for in poll().
    if (m_fd >= 0 && !m_regular && ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK) != 0)
        throw ioError(errno);
}

TextFileReader::TextFileReader(const std::string &path, PipeWriter pipeWriter,
                               LineEndNormalizer::Units units)
    : m_path(path), m_lines(units)
{
    if (path.empty())
        return;
    const bool noWait = pipeWriter == PipeWriter::DoNotWaitFor;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (noWait ? O_NONBLOCK : 0));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        throw ioError(errno);
    }
    // Opened first and examined after, so that what is examined is what will be read.
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw ioError(error);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return;
    }
    // Only the open was not to wait; reads wait for the data as usual.
    if (noWait && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        throw ioError(error);
    }
    m_regular = S_ISREG(st.st_mode);
    if (m_regular && st.st_size > 0)
        m_sizeHint = std::uint64_t(st.st_size);
    m_fd = fd;
}

void TextFileReader::waitForData()
{
    using namespace std::chrono;
    for (;;) {
        const auto left = ceil<milliseconds>(m_deadline - steady_clock::now());
        if (left.count() <= 0)
            throw Error("Timed out reading " + m_path +
                        ": it is not a regular file, and its data did not end in time");
        pollfd wanted = {m_fd, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, int(std::min<milliseconds::rep>(left.count(), 60000)));
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            throw ioError(errno);
    }
}

TextFileReader::~TextFileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TextFileReader::readSome(std::string &out)
{
    if (m_fd < 0 || m_done)
        return false;
    if (!m_buffer)
        m_buffer.reset(new char[ChunkSize]);
    // A named pipe that no writer has opened yet reads as ended: a pipe read for a limited
    // time is read only once poll() says it holds data or its writer has left.
    const bool timed = !m_regular && m_deadline != std::chrono::steady_clock::time_point::max();
    if (timed)
        waitForData();
    ssize_t n;
    for (;;) {
        n = ::read(m_fd, m_buffer.get(), ChunkSize);
        if (n < 0 && errno == EINTR)
            continue;
        // Only a pipe or a device read for a limited time does not wait in read().
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && timed) {
            waitForData();
            continue;
        }
        break;
    }
    if (n < 0)
        throw ioError(errno);
    if (n == 0) {
        m_lines.finish(out);
        m_done = true;
        return false;
    }
    m_bytesRead += std::uint64_t(n);
    if (!m_lines.feed(std::string_view(m_buffer.get(), size_t(n)), out)) {
        m_done = true;
        return false;
    }
    // A short read that brings the total to the size the file had when it was opened is
    // its end: asking again would only return nothing, and every system call costs
    // microseconds here. Anything else (a file that grew or shrank meanwhile, a file
    // system that returns short pieces) goes on to the read that returns nothing.
    if (m_sizeHint != 0 && std::size_t(n) < ChunkSize && m_bytesRead == m_sizeHint) {
        m_lines.finish(out);
        m_done = true;
        return false;
    }
    return true;
}

std::size_t TextFileReader::readBytes(char *buffer, std::size_t size)
{
    if (m_fd < 0 || m_done)
        return 0;
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw ioError(errno);
    m_bytesRead += std::uint64_t(n);
    // A short read up to the size at opening is the end, as in readSome().
    if (n == 0 || (m_sizeHint != 0 && std::size_t(n) < size && m_bytesRead == m_sizeHint))
        m_done = true;
    return std::size_t(n);
}

std::string getFile(const std::string &path)
{
    std::string text;
    TextFileReader reader(path, TextFileReader::PipeWriter::WaitFor,
                          LineEndNormalizer::Units::Utf16WhenMarked);
    // Room for the whole file at once: growing step by step would copy the text several
    // times and touch about twice as much fresh memory.
    if (reader.sizeHint() > 0 && reader.sizeHint() < text.max_size() - 2)
        reserveLarge(text, std::size_t(reader.sizeHint()) + 2);
    while (reader.readSome(text)) {
    }
    return text;
}

LimitedText getFileUpTo(const std::string &path, std::size_t maxLength,
                        std::chrono::milliseconds timeLimit)
{
    LimitedText result;
    TextFileReader reader(path, TextFileReader::PipeWriter::DoNotWaitFor, timeLimit,
                          LineEndNormalizer::Units::Utf16WhenMarked);
    // A UTF-16 text takes two bytes for each of its code units.
    const auto tooLong = [&] {
        return result.text.size() > (reader.readsUtf16() ? 2 * maxLength : maxLength);
    };
    while (reader.readSome(result.text)) {
        if (tooLong())
            break;
    }
    if (tooLong()) {
        result.tooBig = true;
        result.text.clear();
        result.text.shrink_to_fit();
    }
    return result;
}

} // namespace vorlin
