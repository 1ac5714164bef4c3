#pragma once

#include "text/Encoding.h"

#include <QByteArray>
#include <QPlainTextEdit>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

// The text area. It holds the document as bytes: what it is given is what it gives
// back, except that the content ends at a first NUL and every lone CR or lone LF
// becomes a CR LF line break (in a UTF-16 document, the code units U+0000, CR and LF).
//
// The bytes are shown in the page's character set, decoded as the Encoding standard's
// decoder for that set decodes them (text/ShownText.h); a byte that is part of no
// character (a stray byte from a file in another character set) is shown as a stand-in,
// drawn as the replacement mark, and is given back as that byte. When the stand-ins would
// outnumber the characters outside ASCII, the character set does not fit the page, and
// every byte is shown as one windows-1252 character instead. The way a document is shown
// stays with it until the next one is set. Unedited text gives back the very bytes it was
// read from; edited text is encoded as the standard's encoder for its set encodes it. A
// typed character that the character set cannot store comes out as '?' in bytes():
// unstorableCharacters() finds them before that.
//
// Cut, Copy and a drag put the selection on the clipboard as plain text, a stand-in as the
// replacement mark, and, when it holds a stand-in, in the program's own format besides, so
// that a stray byte moved or copied within a window or between windows of this program
// stays that byte.
class ByteTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    // The program's own clipboard format: the selection with its stand-ins, and the form
    // of the document it was taken from.
    static constexpr char BytesFormat[] = "application/x-vorlin-bytes";

    explicit ByteTextEdit(QWidget *parent = nullptr);

    // Replaces the whole content, shown in the given character set (an encoding name of
    // the WHATWG Encoding standard, such as "UTF-8" or "Shift_JIS") when it fits the bytes.
    // Without a name the character set is decided from the bytes themselves.
    // Setting bytes equal to the current content changes nothing and emits no
    // textChanged().
    void setBytes(std::string_view bytes, std::string_view charset = {});
    // The content as bytes, lines ending in CR LF, no line break added at the end.
    std::string bytes() const;
    // The content as UTF-8, whatever its character set; a stand-in is still its byte.
    std::string utf8Bytes() const;
    // The characters of the content that its character set cannot store, each once, in the
    // order they first appear, at most `limit` of them.
    QStringList unstorableCharacters(qsizetype limit) const;
    // `text` (taken from the text area) with the replacement mark U+FFFD for each stand-in,
    // as it is shown; for the clipboard's plain text and the printer.
    static QString readable(QString text);
    // The character set the content is shown in; "windows-1252" is also the form that
    // shows one character per byte, which every content can take.
    QByteArray charset() const;

    // Lines as shown: a line wrapped at the right edge counts once per shown piece, and
    // an empty last line is not counted.
    int lineCount() const;
    // The text of each shown line, in the same sense as lineCount().
    QStringList shownLines() const;

signals:
    // A file was dropped from a file manager: `name` is the first file of the drop, as
    // the system spells it (bytes that need not be valid text). Nothing is inserted.
    void fileDropped(const QByteArray &name);

protected:
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Text dragged here is inserted; a file of this machine is handed on through
    // fileDropped(); an address elsewhere (http, sftp...) is refused.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    template <typename Visit> void forEachShownLine(Visit visit) const;

    // The text of the program's own format in `source`, its stand-ins made this document's.
    std::optional<QString> withStandIns(const QMimeData &source) const;
    // The bytes as this document shows them.
    QString readHere(std::string_view bytes) const;

    static const vorlin::Encoding &utf8();

    const vorlin::Encoding *m_encoding = &utf8();
    // The bytes last set, and the text they were shown as.
    std::string m_loadedBytes;
    QString m_loadedText;
};
