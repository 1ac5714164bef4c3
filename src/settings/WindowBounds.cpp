/*
 * Turns the four numbers kept in the settings file into a rectangle a window can be given:
 * storedBounds reads them raw and usableBounds clamps them.
 */
#include "settings/WindowBounds.h"

#include "settings/IniFile.h"

#include <algorithm>

namespace {
// Window coordinates as the window system takes them (16 bits under X11); beyond them
// the settings file says something no window can be.
constexpr int CoordinateLimit = 32767;
} // namespace

vorlin::StoredBounds vorlin::storedBounds(const IniFile &ini)
{
    return {ini.ReadInteger(SettingsSection, QStringLiteral("Left"), 20),
            ini.ReadInteger(SettingsSection, QStringLiteral("Top"), 50),
            ini.ReadInteger(SettingsSection, QStringLiteral("Width"), 580),
            ini.ReadInteger(SettingsSection, QStringLiteral("Height"), 370)};
}

QRect vorlin::usableBounds(const StoredBounds &stored, QSize largest)
{
    if (!largest.isValid())
        largest = QSize(CoordinateLimit, CoordinateLimit);
    // std::clamp needs its lower limit to be no greater than its upper one, which holds because a
    // valid QSize is not negative. A stored width of 100000 with a largest width of 1920 gives
    // 1920.
    return QRect(std::clamp(stored.left, -CoordinateLimit, CoordinateLimit),
                 std::clamp(stored.top, -CoordinateLimit, CoordinateLimit),
                 std::clamp(stored.width, -CoordinateLimit, largest.width()),
                 std::clamp(stored.height, -CoordinateLimit, largest.height()));
}

QRect vorlin::settingsBounds(const QString &iniPath, QSize largest)
{
    return usableBounds(storedBounds(IniFile(iniPath)), largest);
}

QPoint vorlin::messagePosition(const QRect &bounds, int dx, int dy)
{
    // With x 100, width 580 and dx 150 the box starts at 100 + 290 - 150 = 240.
    return QPoint(bounds.x() + bounds.width() / 2 - dx, bounds.y() + bounds.height() / 2 - dy);
}
