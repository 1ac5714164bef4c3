// What Save As writes when the text holds characters its character set cannot store.

#include "window/AppTitle.h"
#include "window/ByteTextEdit.h"
#include "window/Prompts.h"
#include "window/Unit1.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// The question names this many of the characters, so that the user can find them.
constexpr qsizetype NamedCharacters = 5;

// "Ж (U+0416)": the character as it looks, and its code for one that does not show.
QString characterName(const QString &character)
{
    const char32_t c = character.size() == 2 ? QChar::surrogateToUcs4(character[0], character[1])
                                             : char32_t(character[0].unicode());
    return QStringLiteral("%1 (U+%2)")
        .arg(character, QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

} // namespace

std::optional<std::string> TMainForm::textToSave()
{
    // Once chosen for this text, UTF-8 stays its form: the next save does not ask again.
    if (m_savesAsUtf8)
        return Memo1->utf8Bytes();
    const QStringList unstorable = Memo1->unstorableCharacters(NamedCharacters + 1);
    if (unstorable.isEmpty())
        return Memo1->bytes();
    QStringList names;
    for (const QString &character : unstorable.first(std::min(unstorable.size(), NamedCharacters)))
        names.append(characterName(character));
    if (unstorable.size() > NamedCharacters)
        names.append(QStringLiteral("…"));
    const QString message =
        QStringLiteral("The text holds characters that its character set, %1, cannot store: "
                       "%2.\n\nSave the whole text as UTF-8?")
            .arg(QString::fromLatin1(Memo1->charset()), names.join(QStringLiteral(", ")));
    // Nothing is written with characters turned into something else behind the user's back.
    if (!m_prompts.askToSaveAsUtf8(this, applicationTitle(QCoreApplication::applicationFilePath()),
                                   message, messagePosition(150, 50)))
        return std::nullopt;
    m_savesAsUtf8 = true;
    return Memo1->utf8Bytes();
}
