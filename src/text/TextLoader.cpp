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
    if (!m_atLineStart)
        out.append("\r\n", 2);
    m_atLineStart = true;
}

TextFileReader::TextFileReader(const std::string &path)
{
    if (path.empty())
        return;
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        throw ioError(errno);
    }
    if (S_ISDIR(st.st_mode))
        return;
    if (S_ISREG(st.st_mode) && st.st_size > 0)
        m_sizeHint = std::uint64_t(st.st_size);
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
    // Room for the whole file at once: growing step by step would copy the text several
    // times and touch about twice as much fresh memory.
    if (reader.sizeHint() > 0 && reader.sizeHint() < text.max_size() - 2)
        text.reserve(std::size_t(reader.sizeHint()) + 2);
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
