#pragma once

#include "window/Prompts.h"

#include <QMessageBox>
#include <QStringList>

#include <memory>

class QFileDialog;

// A message box whose top-left corner (its frame's) goes to a given point once Qt has
// placed it; a negative coordinate leaves Qt's centring on that axis.
class PlacedMessageBox : public QMessageBox
{
    Q_OBJECT
public:
    PlacedMessageBox(QWidget *parent, QPoint topLeft);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    QPoint m_topLeft;
    bool m_placedInFrame = false;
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
    std::optional<QString> openFileName(QWidget *parent, const QString &filter) override;
    std::optional<QString> saveFileName(QWidget *parent, const QString &title,
                                        const QString &filter,
                                        const QString &proposedName) override;
    std::optional<QFont> chooseFont(QWidget *parent, const QFont &initial) override;
    bool setUpPrinter(QWidget *parent, QPrinter &printer) override;
    void showModal(QDialog &dialog) override;

    static std::unique_ptr<PlacedMessageBox> buildSavePrompt(QWidget *parent,
                                                             const QString &message,
                                                             QPoint topLeft);
    static std::unique_ptr<PlacedMessageBox> buildMessage(QWidget *parent, const QString &caption,
                                                          const QString &message, QPoint topLeft);
    static std::unique_ptr<QMessageBox> buildError(QWidget *parent, const QString &caption,
                                                   const QString &message);
    static std::unique_ptr<QFileDialog> buildOpenDialog(QWidget *parent, const QString &filter);
    static std::unique_ptr<QFileDialog> buildSaveDialog(QWidget *parent, const QString &title,
                                                        const QString &filter,
                                                        const QString &proposedName);
    // "description|pattern|..." as Qt name filters. A description already names its
    // pattern in brackets; "*.*" means every file, which is "*" here.
    static QStringList nameFilters(const QString &filter);
};
