/*
 * A reader thread fills a ring of buffers while the caller empties it through next(). Counts of
 * pieces read, taken and freed place both sides in the ring; the mutex guards them, but the
 * reading itself runs outside it. A side that must wait sleeps until a batch is ready or the end
 * comes, which saves thread switches.
 */
#include "cli/ReadAhead.h"

#include <utility>

namespace vorlin::cli {

namespace {
// Static storage shared by all instances, so only one ReadAhead may be in use at a time.
alignas(64) char buffers[ReadAhead::Buffers][ReadAhead::PieceSize];
}

ReadAhead::ReadAhead(std::function<std::size_t(char *, std::size_t)> read,
                     std::function<bool()> atEnd)
    : m_read(std::move(read)), m_atEnd(std::move(atEnd))
{
    m_thread = std::thread(&ReadAhead::readPieces, this);
}

ReadAhead::~ReadAhead()
{
    {
        // Set under the lock so that the reader can't miss it between its check and its wait.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_freed.notify_one();
    m_thread.join();
}

ReadAhead::Piece ReadAhead::next()
{
    bool wakeReader = false;
    std::unique_lock lock(m_mutex);
    // Asking for a piece gives back the one before, whose text must not be used any more.
    if (m_taken > m_freedCount) {
        ++m_freedCount;
        wakeReader = m_readerSleeps && m_freedCount >= m_wantFreed;
    }
    if (m_taken == m_readCount && !m_ended) {
        if (wakeReader) {
            m_readerSleeps = false;
            m_freed.notify_one();
            wakeReader = false;
        }
        m_wantRead = m_taken + Batch;
        m_takerSleeps = true;
        m_filled.wait(lock, [this] { return m_readCount >= m_wantRead || m_ended; });
        m_takerSleeps = false;
    }
    Piece piece{{}, true};
    // Pieces read before a failure are handed out first, then the error is thrown.
    if (m_taken < m_readCount)
        piece = m_pieces[m_taken++ % Buffers];
    else if (m_error)
        std::rethrow_exception(m_error);
    if (wakeReader) {
        m_readerSleeps = false;
        lock.unlock();
        m_freed.notify_one();
    }
    return piece;
}

void ReadAhead::readPieces()
{
    for (;;) {
        std::size_t index;
        {
            std::unique_lock lock(m_mutex);
            if (m_readCount - m_freedCount == Buffers && !m_stop) {
                // With 8 buffers and a Batch of 4, a reader stopped at 8 read and 0 freed wakes at
                // 4 freed.
                m_wantFreed = m_readCount - Buffers + Batch;
                m_readerSleeps = true;
                m_freed.wait(lock, [this] { return m_freedCount >= m_wantFreed || m_stop; });
                m_readerSleeps = false;
            }
            if (m_stop)
                return;
            index = m_readCount % Buffers;
        }
        // Filled without the lock: the taker can't reach this slot until m_readCount goes up.
        char *buffer = buffers[index];
        Piece piece;
        std::exception_ptr error;
        try {
            const std::size_t n = m_read(buffer, PieceSize);
            piece = {std::string_view(buffer, n), n == 0 || m_atEnd()};
        } catch (...) {
            error = std::current_exception();
        }
        bool wakeTaker;
        {
            const std::lock_guard lock(m_mutex);
            if (error) {
                m_error = error;
                m_ended = true;
            } else {
                m_pieces[index] = piece;
                ++m_readCount;
                m_ended = piece.last;
            }
            wakeTaker = m_takerSleeps && (m_readCount >= m_wantRead || m_ended);
            if (wakeTaker)
                m_takerSleeps = false;
        }
        if (wakeTaker)
            m_filled.notify_one();
        if (error || piece.last)
            return;
    }
}

} // namespace vorlin::cli
