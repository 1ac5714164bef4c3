#pragma once

#include "text/TextKernels.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vorlin {

// The longest loaded text (as read, before stripping) that the window accepts.
inline constexpr std::size_t MaxTextLength = 20000;

// Turns a file's bytes into the loaded text, line by line: a line ends at a CR, which
// swallows a LF that follows it directly; a lone LF is an ordinary byte of its line;
// byte 26 (Ctrl-Z) is the end of the file. Every line read is given back followed by
// CR LF, so a file with CR LF line ends comes back byte for byte, plus a CR LF after
// a last line that has none.
//
// A file that opens with a UTF-16 byte-order mark (FF FE or FE FF) is read the same way,
// when asked for, but in 16-bit code units of its byte order: a CR or Ctrl-Z byte that is
// half of a character does not touch its line, and the line break added is CR LF in UTF-16.
// An odd byte at the end of such a file comes last, after the final line break.
//
// Bytes may arrive in pieces of any size; the result is the same as for one piece.
class LineEndNormalizer
{
public:
    enum class Units
    {
        Bytes,           // every file's lines are read in bytes
        Utf16WhenMarked, // a file with a UTF-16 byte-order mark in code units
    };

    // Uses the given version of the inner loop; all versions give the same bytes.
    explicit LineEndNormalizer(const TextKernels &kernels = textKernels(),
                               Units units = Units::Bytes)
        : m_kernels(&kernels), m_units(units)
    {
    }
    explicit LineEndNormalizer(Units units) : LineEndNormalizer(textKernels(), units) {}

    // Appends the text for `in` to `out`. Returns false once byte 26 has been met:
    // nothing after it belongs to the file.
    bool feed(std::string_view in, std::string &out);
    // Ends the last line when the file did not end one.
    void finish(std::string &out);
    bool ended() const { return m_ended; }
    // Whether the lines are read in UTF-16 code units; known once two bytes have been fed.
    bool readsUtf16() const { return m_utf16 != Utf16::No && m_utf16 != Utf16::NotKnownYet; }

    // For a caller that passes on the bytes the loop copies unchanged by a way of its own
    // (TextKernels::stripPlainRun): whether the next byte may start such a plain run, and
    // the note that `run`, which holds no byte 26 and does not end with a CR, has been
    // passed on.
    bool atPlainRun() const { return !m_afterCr && !m_ended; }
    void passedPlainRun(std::string_view run)
    {
        if (!run.empty())
            m_atLineStart = run.size() >= 2 && run[run.size() - 2] == '\r' && run.back() == '\n';
    }

private:
    enum class Utf16
    {
        NotKnownYet,
        No,
        LittleEndian,
        BigEndian
    };
    bool feedBytes(std::string_view in, std::string &out);
    bool feedUtf16(std::string_view in, std::string &out);
    void appendUnit(std::string &out, char16_t unit) const;

    const TextKernels *m_kernels;
    Units m_units;
    Utf16 m_utf16 = Utf16::NotKnownYet;
    std::string m_start; // the first bytes, while it is not known how lines are read
    int m_oddByte = -1;  // a UTF-16 code unit's first byte, while its second is awaited
    bool m_atLineStart = true;
    bool m_afterCr = false;
    bool m_ended = false;
};

// A file opened for reading as text. A missing name, an empty name and a directory
// count as no file; a file that exists but cannot be opened or read raises vorlin::Error
// with the input/output error's message.
class TextFileReader
{
public:
    // Whether opening waits for a named pipe's writer. A reader that must not stall (the
    // window) does not wait: a pipe that nobody writes to then reads as empty.
    enum class PipeWriter
    {
        WaitFor,
        DoNotWaitFor
    };
    explicit TextFileReader(const std::string &path, PipeWriter pipeWriter = PipeWriter::WaitFor,
                            LineEndNormalizer::Units units = LineEndNormalizer::Units::Bytes);
    // Also gives up on a file that is not a regular one (a named pipe, a device) once its
    // data has not ended within `timeLimit` of opening it: readSome() then raises
    // vorlin::Error saying so. A regular file is read to its end however long it takes.
    TextFileReader(const std::string &path, PipeWriter pipeWriter,
                   std::chrono::milliseconds timeLimit,
                   LineEndNormalizer::Units units = LineEndNormalizer::Units::Bytes);
    ~TextFileReader();
    TextFileReader(const TextFileReader &) = delete;
    TextFileReader &operator=(const TextFileReader &) = delete;

    bool exists() const { return m_fd >= 0; }
    // The file's size when it was opened: a hint for reserving room, not a promise.
    std::uint64_t sizeHint() const { return m_sizeHint; }
    // Appends the next piece of the loaded text to `out`; returns false when the whole
    // text has been given.
    bool readSome(std::string &out);
    // Reads the file's next bytes as they stand, with no line reading, into
    // buffer[0, size); returns how many, 0 at the end. For a caller that reads lines its
    // own way; not to be mixed with readSome().
    std::size_t readBytes(char *buffer, std::size_t size);
    // Whether readBytes() has given the whole file: the next call would return 0.
    bool atEnd() const { return m_fd < 0 || m_done; }
    // Whether readSome() gives UTF-16 code units (see LineEndNormalizer).
    bool readsUtf16() const { return m_lines.readsUtf16(); }

private:
    void waitForData();

    std::string m_path;
    int m_fd = -1;
    bool m_regular = false;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
    std::uint64_t m_sizeHint = 0;
    std::uint64_t m_bytesRead = 0;
    bool m_done = false;
    LineEndNormalizer m_lines;
    std::unique_ptr<char[]> m_buffer;
};

// The whole file as one text with CR LF line ends, or the empty text when no file of
// that name exists. A file with a UTF-16 byte-order mark has its lines read in UTF-16.
std::string getFile(const std::string &path);

// How long the window waits for the data of a page that is not a regular file.
inline constexpr std::chrono::milliseconds PipeTimeLimit{3000};

// The loaded text when it holds at most `maxLength` characters (UTF-16 code units in a
// file with a UTF-16 byte-order mark, whose lines are read in UTF-16). A longer file is
// refused after reading just past the limit, so a huge file or an endless device costs
// no more than a small one. A named pipe that nobody writes to reads as empty instead
// of waiting for a writer, and one whose writer has not ended the data within
// `timeLimit` (nor sent more than the limit) raises vorlin::Error: the caller is never
// kept waiting longer than that.
struct LimitedText
{
    std::string text;
    bool tooBig = false;
};
LimitedText getFileUpTo(const std::string &path, std::size_t maxLength,
                        std::chrono::milliseconds timeLimit = PipeTimeLimit);

} // namespace vorlin
