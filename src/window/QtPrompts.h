#pragma once

#include "window/Prompts.h"

#include <QMargins>
#include <QMessageBox>
#include <QStringList>
#include <memory>

class QFileDialog;

// A message box whose frame's top-left corner goes to a given point. A negative
// coordinate is not applied: on that axis the box is centred on the screen (the one its
// parent is on), whether or not it has a parent.
class PlacedMessageBox : public QMessageBox
{
    Q_OBJECT
public:
    PlacedMessageBox(QWidget *parent, QPoint topLeft);

protected:
    void showEvent(QShowEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect availableScreenArea() const;
    void place();
    void placeInFrame();

    QPoint m_topLeft;
    bool m_placedInFrame = false;
    // The frame the window manager said it adds, where it said so before the box showed.
    std::optional<QMargins> m_frame;
};

// The prompts as Qt's dialogs. The builders are public so that the set-up of each box
// can be checked without running it.
class QtPrompts : public Prompts
{
public:
    Answer askToSave(QWidget *parent, const QString &message, QPoint topLeft) override;
    void showMessage(QWidget *parent, const QString &caption, const QString &message,
                     QPoint topLeft) override;
    void showError(QWidget *parent, const QString &caption, const QString &message) override;
    std::optional<QString> openFileName(QWidget *parent, const QString &filter,
                                        const QString &folder) override;
    std::optional<QString> saveFileName(QWidget *parent, const QString &title,
                                        const QString &filter,
                                        const QString &proposedName) override;
    std::optional<QFont> chooseFont(QWidget *parent, const QFont &initial) override;
    bool setUpPrinter(QWidget *parent, QPrinter &printer,
                      const std::function<bool()> &printDialog) override;
    void showModal(QDialog &dialog) override;
    bool askToSaveAsUtf8(QWidget *parent, const QString &caption, const QString &message,
                         QPoint topLeft) override;
    bool askToReplace(QWidget *parent, const QString &caption, const QString &fileName) override;
    Recovery askToRecover(QWidget *parent, const QString &caption, const QString &message,
                          QPoint topLeft) override;

    static std::unique_ptr<PlacedMessageBox>
    buildSavePrompt(QWidget *parent, const QString &message, QPoint topLeft);
    static std::unique_ptr<PlacedMessageBox> buildMessage(QWidget *parent, const QString &caption,
                                                          const QString &message, QPoint topLeft);
    // The "Save as UTF-8" button has the accept role, "Back to the text" the reject role.
    static std::unique_ptr<PlacedMessageBox> buildUtf8Question(QWidget *parent,
                                                               const QString &caption,
                                                               const QString &message,
                                                               QPoint topLeft);
    static std::unique_ptr<QMessageBox> buildError(QWidget *parent, const QString &caption,
                                                   const QString &message);
    // Over its parent, as Qt's file dialog places the same question.
    static std::unique_ptr<QMessageBox>
    buildReplaceQuestion(QWidget *parent, const QString &caption, const QString &fileName);
    // Started in `folder`, when one is given, rather than where Qt's file dialog was last
    // (in any Qt program: Qt keeps that place in one file for all of them).
    static std::unique_ptr<QFileDialog> buildOpenDialog(QWidget *parent, const QString &filter,
                                                        const QString &folder = QString());
    static std::unique_ptr<QFileDialog> buildSaveDialog(QWidget *parent, const QString &title,
                                                        const QString &filter,
                                                        const QString &proposedName);
    // One entry of a "description|pattern|..." filter list: the description as shown, and
    // the patterns it stands for (a pattern part may hold several, separated by ';';
    // "*.*" means every file, with or without a dot).
    struct NameFilter
    {
        QString description;
        QStringList patterns;
    };
    static QList<NameFilter> nameFilters(const QString &filter);
    // Shows the filter list's descriptions in the dialog, and lists for each the files
    // whose names match one of its patterns, without regard to case.
    static void setUpFilters(QFileDialog &dialog, const QString &filter);
    // "Show the text" has the accept role, "Keep for later" the reject role, "Discard" the
    // destructive role.
    static std::unique_ptr<PlacedMessageBox> buildRecoveryQuestion(QWidget *parent,
                                                                   const QString &caption,
                                                                   const QString &message,
                                                                   QPoint topLeft);
};
