#include "text/TextLoader.h"

#include "text/Error.h"

#include <cerrno>
#include <fcntl.h>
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
        const char *run = p;
        while (p < end && *p != Cr && *p != CtrlZ)
            ++p;
        if (p != run) {
            out.append(run, size_t(p - run));
            m_atLineStart = false;
        }
        if (p == end)
            break;
        if (*p == CtrlZ) {
            finish(out);
            m_ended = true;
            return false;
        }
        out.append("\r\n", 2);
        m_atLineStart = true;
        m_afterCr = true;
        ++p;
    }
    return true;
}

void LineEndNormalizer::finish(std::string &out)
{
    if (!m_atLineStart)
        out.append("\r\n", 2);
    m_atLineStart = true;
}

TextFileReader::TextFileReader(const std::string &path)
{
    if (path.empty())
        return;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        throw ioError(errno);
    }
    if (S_ISDIR(st.st_mode))
        return;
    do {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        throw ioError(errno);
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
    m_buffer.resize(ChunkSize);
    ssize_t n;
    do {
        n = ::read(m_fd, m_buffer.data(), m_buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw ioError(errno);
    if (n == 0) {
        m_lines.finish(out);
        m_done = true;
        return false;
    }
    if (!m_lines.feed(std::string_view(m_buffer.data(), size_t(n)), out)) {
        m_done = true;
        return false;
    }
    return true;
}

std::string getFile(const std::string &path)
{
    std::string text;
    TextFileReader reader(path);
    while (reader.readSome(text)) {
    }
    return text;
}

LimitedText getFileUpTo(const std::string &path, std::size_t maxLength)
{
    LimitedText result;
    TextFileReader reader(path);
    while (reader.readSome(result.text)) {
        if (result.text.size() > maxLength)
            break;
    }
    if (result.text.size() > maxLength) {
        result.tooBig = true;
        result.text.clear();
        result.text.shrink_to_fit();
    }
    return result;
}

} // namespace vorlin
