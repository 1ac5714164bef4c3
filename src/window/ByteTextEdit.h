#pragma once

#include <QPlainTextEdit>
#include <QStringList>

#include <string>
#include <string_view>

// The text area. It holds the document as bytes: what it is given is what it gives
// back, except that the content ends at a first NUL byte and every lone CR or lone LF
// becomes a CR LF line break.
//
// Bytes are shown as UTF-8 when they are valid UTF-8, and otherwise one character per
// byte through windows-1252 (the five bytes that code page leaves undefined stand for
// themselves, so every byte has its own character). The way a document is shown stays
// with it until the next one is set, and the bytes are encoded back the same way. In
// the one-byte form a typed character that windows-1252 cannot hold is stored as '?'.
class ByteTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    enum class Encoding { Utf8, Windows1252 };

    explicit ByteTextEdit(QWidget *parent = nullptr);

    // Replaces the whole content. Setting bytes equal to the current content changes
    // nothing and emits no textChanged().
    void setBytes(std::string_view bytes);
    // The content as bytes, lines ending in CR LF, no line break added at the end.
    std::string bytes() const;
    Encoding encoding() const { return m_encoding; }

    // Lines as shown: a line wrapped at the right edge counts once per shown piece, and
    // an empty last line is not counted.
    int lineCount() const;
    // The text of each shown line, in the same sense as lineCount().
    QStringList shownLines() const;

    // Cuts at a first NUL and turns every lone CR or lone LF into CR LF.
    static std::string normalizedLineBreaks(std::string_view bytes);
    static QString decode(std::string_view bytes, Encoding encoding);
    static std::string encode(const QString &text, Encoding encoding);
    static Encoding encodingFor(std::string_view bytes);

protected:
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    template <typename Visit> void forEachShownLine(Visit visit) const;

    Encoding m_encoding = Encoding::Utf8;
};
