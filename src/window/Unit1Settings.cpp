// The settings file: read at start-up (the window's bounds through settings/WindowBounds,
// as a second start reads them to place its too-big message), written by the close guard
// and at the end of a session that may not ask anything.

#include "settings/IniFile.h"
#include "settings/SettingsLocation.h"
#include "settings/WindowBounds.h"
#include "window/ByteTextEdit.h"
#include "window/Unit1.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QGuiApplication>

namespace {
const QString &Section = vorlin::SettingsSection;
// The longest font name the program takes from the settings.
constexpr qsizetype MaxFontName = 31;
// The largest font size taken from the settings, in points: ten inches. The font system
// keeps a font's ascent below 16384 device units; on the printer (1200 units per inch)
// that is passed from about 1060 points on with the DejaVu fonts (1180 with Liberation
// Mono), a taller font sooner, and the printout then comes out blank while the text area
// shows a piece of one character. Ten inches leaves room for fonts a third taller than
// those, and is far beyond any size that shows text.
constexpr int MaxFontSize = 720;
} // namespace

void TMainForm::setProgramFile(const QString &programFile)
{
    m_programFile = programFile;
}

QString TMainForm::programFile() const
{
    return m_programFile.isEmpty() ? QCoreApplication::applicationFilePath() : m_programFile;
}

void TMainForm::readSettings()
{
    IniPath = vorlin::iniPathFor(programFile());
    const vorlin::IniFile ini(IniPath);
    const vorlin::StoredBounds stored = vorlin::storedBounds(ini);
    setBounds(stored.left, stored.top, stored.width, stored.height);

    QFont font = Memo1->font();
    // An empty name leaves the font as it was.
    const QString name =
        ini.ReadString(Section, QStringLiteral("Font"), QStringLiteral("Courier New"));
    if (!name.isEmpty()) {
        font.setFamily(name.left(MaxFontName));
        // Where the named font is missing, the text area should still get a fixed-width one.
        font.setStyleHint(QFont::TypeWriter);
    }
    // Qt has no font of zero or fewer points, and the font system cannot show one beyond
    // the largest size: such a size leaves the size as it was.
    const int size = ini.ReadInteger(Section, QStringLiteral("Size"), 9);
    if (size > 0 && size <= MaxFontSize)
        font.setPointSize(size);
    Memo1->setFont(font);

    FlatToolbar = ini.ReadBool(Section, QStringLiteral("Toolbar"), false);
}

void TMainForm::writeSettings()
{
    vorlin::makeSettingsFolder(IniPath);
    vorlin::IniFile ini(IniPath);
    // A Wayland client can neither place its window nor learn where it is: the place
    // stored by another session stays for the next one that can use it.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        ini.WriteInteger(Section, QStringLiteral("Left"), Left());
        ini.WriteInteger(Section, QStringLiteral("Top"), Top());
    }
    ini.WriteInteger(Section, QStringLiteral("Width"), Width());
    ini.WriteInteger(Section, QStringLiteral("Height"), Height());
    const QFont font = Memo1->font();
    ini.WriteString(Section, QStringLiteral("Font"), font.family());
    const int size = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
    ini.WriteInteger(Section, QStringLiteral("Size"), size);
    ini.WriteBool(Section, QStringLiteral("Toolbar"), FlatToolbar);
}
