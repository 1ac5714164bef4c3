#include "window/QtPrompts.h"

#include <QFileDialog>
#include <QFontDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

PlacedMessageBox::PlacedMessageBox(QWidget *parent, QPoint topLeft)
    : QMessageBox(parent), m_topLeft(topLeft)
{
}

void PlacedMessageBox::showEvent(QShowEvent *event)
{
    QMessageBox::showEvent(event);
    place();
}

void PlacedMessageBox::paintEvent(QPaintEvent *event)
{
    // A window manager frames the box after it was placed, and keeps the box's client
    // area at the point; by the first paint the frame is known, and the frame goes there.
    if (!m_placedInFrame && frameGeometry().topLeft() != geometry().topLeft()) {
        m_placedInFrame = true;
        place();
    }
    QMessageBox::paintEvent(event);
}

void PlacedMessageBox::place()
{
    const QPoint placed = pos();
    move(m_topLeft.x() >= 0 ? m_topLeft.x() : placed.x(),
         m_topLeft.y() >= 0 ? m_topLeft.y() : placed.y());
}

std::unique_ptr<PlacedMessageBox> QtPrompts::buildSavePrompt(QWidget *parent,
                                                             const QString &message,
                                                             QPoint topLeft)
{
    auto box = std::make_unique<PlacedMessageBox>(parent, topLeft);
    box->setWindowTitle(QStringLiteral("Confirm"));
    box->setIcon(QMessageBox::Question);
    box->setText(message);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::Cancel);
    return box;
}

std::unique_ptr<PlacedMessageBox> QtPrompts::buildMessage(QWidget *parent, const QString &caption,
                                                          const QString &message, QPoint topLeft)
{
    auto box = std::make_unique<PlacedMessageBox>(parent, topLeft);
    box->setWindowTitle(caption);
    box->setIcon(QMessageBox::NoIcon);
    box->setText(message);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

std::unique_ptr<QMessageBox> QtPrompts::buildError(QWidget *parent, const QString &caption,
                                                   const QString &message)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(caption);
    box->setIcon(QMessageBox::Critical);
    box->setText(message);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

QStringList QtPrompts::nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString pattern = parts[i + 1];
        if (pattern == QLatin1String("*.*")) {
            description.replace(QLatin1String("(*.*)"), QLatin1String("(*)"));
            if (!description.endsWith(QLatin1String("(*)")))
                description += QLatin1String(" (*)");
        } else if (!description.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')'))) {
            description += QLatin1String(" (") + pattern + QLatin1Char(')');
        }
        filters.append(description);
    }
    return filters;
}

std::unique_ptr<QFileDialog> QtPrompts::buildOpenDialog(QWidget *parent, const QString &filter)
{
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    const QStringList filters = nameFilters(filter);
    dialog->setNameFilters(filters);
    if (!filters.isEmpty())
        dialog->selectNameFilter(filters.first());
    return dialog;
}

std::unique_ptr<QFileDialog> QtPrompts::buildSaveDialog(QWidget *parent, const QString &title,
                                                        const QString &filter,
                                                        const QString &proposedName)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(nameFilters(filter));
    dialog->setDefaultSuffix(QString());
    if (!proposedName.isEmpty())
        dialog->selectFile(proposedName);
    return dialog;
}

Prompts::Answer QtPrompts::askToSave(QWidget *parent, const QString &message, QPoint topLeft)
{
    auto box = buildSavePrompt(parent, message, topLeft);
    switch (box->exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

void QtPrompts::showMessage(QWidget *parent, const QString &caption, const QString &message,
                            QPoint topLeft)
{
    buildMessage(parent, caption, message, topLeft)->exec();
}

void QtPrompts::showError(QWidget *parent, const QString &caption, const QString &message)
{
    buildError(parent, caption, message)->exec();
}

std::optional<QString> QtPrompts::openFileName(QWidget *parent, const QString &filter)
{
    auto dialog = buildOpenDialog(parent, filter);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().first();
}

std::optional<QString> QtPrompts::saveFileName(QWidget *parent, const QString &title,
                                               const QString &filter, const QString &proposedName)
{
    auto dialog = buildSaveDialog(parent, title, filter, proposedName);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().first();
}

std::optional<QFont> QtPrompts::chooseFont(QWidget *parent, const QFont &initial)
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    if (!ok)
        return std::nullopt;
    return font;
}

bool QtPrompts::setUpPrinter(QWidget *parent, QPrinter &printer)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void QtPrompts::showModal(QDialog &dialog)
{
    dialog.exec();
}
