#include "window/StartupNotification.h"

#include "window/X11.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Qt's X11 support removes DESKTOP_STARTUP_ID from the environment as the application
// object is built, so that no child inherits it: it is read here, before main() runs.
const std::string startupIdAtLaunch = [] {
    const char *id = std::getenv("DESKTOP_STARTUP_ID");
    return std::string(id ? id : "");
}();

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

#if QT_CONFIG(xcb)
using vorlin::x11::atom;

// A value of a startup-notification message: quoted when it holds a blank, a quote or a
// backslash.
QByteArray messageValue(const QByteArray &value)
{
    if (!value.contains(' ') && !value.contains('"') && !value.contains('\\'))
        return value;
    QByteArray quoted = value;
    quoted.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + quoted + '"';
}
#endif
} // namespace

QByteArray StartupNotification::launchStartupId()
{
    return QByteArray::fromStdString(startupIdAtLaunch);
}

QByteArray StartupNotification::handoffToken()
{
    if (onX11())
        return QByteArray::fromStdString(startupIdAtLaunch);
    return qgetenv("XDG_ACTIVATION_TOKEN");
}

void StartupNotification::complete(const QByteArray &id)
{
#if QT_CONFIG(xcb)
    if (id.isEmpty())
        return;
    xcb_connection_t *connection = vorlin::x11::connection();
    if (!connection)
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    // The message goes out in pieces of 20 bytes, the first one marked as the beginning;
    // its closing NUL ends it.
    const QByteArray message = "remove: ID=" + messageValue(id);
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    const qsizetype length = message.size() + 1;
    for (qsizetype sent = 0; sent < length; sent += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = screen->root;
        event.type = sent == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + sent,
                    std::size_t(std::min<qsizetype>(20, length - sent)));
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_flush(connection);
#else
    Q_UNUSED(id);
#endif
}
