#pragma once

#include <thread>

// Reading the font configuration (fontconfig's XML files and its font caches) is the largest
// single step of a window's start: several milliseconds that Qt would otherwise spend on the
// main thread when the first widget measures its text. A start that is to show the window
// begins it on a thread of its own while the application object connects to the window
// system, which waits on the display more than it computes, and waits for it before the
// first widget is built. Fontconfig's set-up may run on any thread and only once.
class FontConfigPreload
{
public:
    FontConfigPreload();
    ~FontConfigPreload();
    FontConfigPreload(const FontConfigPreload &) = delete;
    FontConfigPreload &operator=(const FontConfigPreload &) = delete;

    // Returns once the configuration has been read (at once when no thread could be
    // started: Qt then reads it itself, as it would have).
    void wait();

private:
    std::thread m_thread;
};
