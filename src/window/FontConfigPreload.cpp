#include "window/FontConfigPreload.h"

#include <fontconfig/fontconfig.h>
#include <system_error>

FontConfigPreload::FontConfigPreload()
{
    try {
        // A configuration that cannot be read is Qt's to report, as it is without this.
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
        // No thread to spare: Qt reads the configuration on the main thread when it needs it.
    }
}

FontConfigPreload::~FontConfigPreload()
{
    wait();
}

void FontConfigPreload::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
