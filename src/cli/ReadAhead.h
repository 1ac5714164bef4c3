#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

namespace vorlin::cli {

// Reads a file ahead of the one who uses its bytes, on a thread of its own, into a few
// buffers taken in turn: the next pieces are read while the current one is worked on.
//
// Each side sleeps when it has to wait and is woken only once a few pieces (or buffers)
// are ready for it, not for every one: waking a sleeping thread costs microseconds.
// The buffers are made once and shared, so one ReadAhead works at a time.
class ReadAhead
{
public:
    static constexpr std::size_t PieceSize = 256 * 1024;
    static constexpr std::size_t Buffers = 4;
    // How many pieces (or free buffers) a sleeping side waits for.
    static constexpr std::size_t Batch = 2;

    struct Piece
    {
        std::string_view bytes; // empty at the end
        bool last = false;      // nothing follows
    };

    // `read` fills a buffer as TextFileReader::readBytes() does (0 at the end) and may throw;
    // `atEnd`, asked right after a read, tells whether that piece was the last. Both are
    // called on the reading thread only, from here until the destructor.
    ReadAhead(std::function<std::size_t(char *, std::size_t)> read, std::function<bool()> atEnd);
    // Stops reading and waits for the thread, whether or not every piece was taken.
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The next piece, good until the following call. An error of `read` is raised here,
    // once every piece read before it has been given.
    Piece next();

private:
    void readPieces();

    std::function<std::size_t(char *, std::size_t)> m_read;
    std::function<bool()> m_atEnd;
    std::mutex m_mutex;
    std::condition_variable m_filled; // for next(): pieces were read, or reading ended
    std::condition_variable m_freed;  // for the reading thread: buffers are free, or stop
    Piece m_pieces[Buffers];
    std::size_t m_readCount = 0;  // pieces read so far; piece i goes to buffer i % Buffers
    std::size_t m_taken = 0;      // pieces given by next()
    std::size_t m_freedCount = 0; // pieces done with, whose buffer may be filled again
    std::size_t m_wantRead = 0;   // while next() sleeps: the m_readCount that wakes it
    std::size_t m_wantFreed = 0;  // while the reading thread sleeps: the m_freedCount that wakes it
    bool m_takerSleeps = false;
    bool m_readerSleeps = false;
    bool m_ended = false; // the reading thread reads no more
    bool m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace vorlin::cli
