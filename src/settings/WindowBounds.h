#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace vorlin {

class IniFile;

// The program's section of its settings file.
inline const QString SettingsSection = QStringLiteral("Vorlin");

// The main window's outer bounds (frame included) as the settings file keeps them, each
// its default where the file has none. Any int, which a QRect could not hold.
struct StoredBounds
{
    int left, top, width, height;
};
StoredBounds storedBounds(const IniFile &ini);

// What a window can be given of `stored`: coordinates within the window system's range
// (16 bits under X11), and no larger than `largest`, all the screens together (when no
// screen is known, an invalid size: the window system's range). A damaged settings file
// would otherwise ask for gigabytes of window memory.
QRect usableBounds(const StoredBounds &stored, QSize largest);

// The window's bounds stored in the settings file at `iniPath`, as the window sets them.
QRect settingsBounds(const QString &iniPath, QSize largest);

// Where a message box's top-left corner goes for a window at `bounds`: `dx` left of and
// `dy` above the window's centre.
QPoint messagePosition(const QRect &bounds, int dx, int dy);

} // namespace vorlin
