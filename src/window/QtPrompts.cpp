#include "window/QtPrompts.h"

#include "window/FrameExtents.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

namespace {
// Where the frame's top-left corner goes for a frame of `frameSize` on a screen whose
// available area is `screen`.
QPoint framePosition(QPoint asked, QSize frameSize, const QRect &screen)
{
    return QPoint(
        asked.x() >= 0 ? asked.x() : screen.x() + (screen.width() - frameSize.width()) / 2,
        asked.y() >= 0 ? asked.y() : screen.y() + (screen.height() - frameSize.height()) / 2);
}

// A screen reader hears the box's icon by this name (Qt gives the picture none).
void nameIcon(QMessageBox &box, const QString &name)
{
    if (auto *icon = box.findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setAccessibleName(name);
}

// A question whose frame goes to `topLeft`: its accept button is the default, its reject
// button the one Escape (or closing the box) chooses.
std::unique_ptr<PlacedMessageBox> placedQuestion(QWidget *parent, const QString &caption,
                                                 const QString &message, QPoint topLeft,
                                                 const QString &accept, const QString &reject)
{
    auto box = std::make_unique<PlacedMessageBox>(parent, topLeft);
    box->setWindowTitle(caption);
    box->setIcon(QMessageBox::Question);
    box->setText(message);
    box->setDefaultButton(box->addButton(accept, QMessageBox::AcceptRole));
    box->setEscapeButton(box->addButton(reject, QMessageBox::RejectRole));
    return box;
}
} // namespace

PlacedMessageBox::PlacedMessageBox(QWidget *parent, QPoint topLeft)
    : QMessageBox(parent), m_topLeft(topLeft)
{
}

void PlacedMessageBox::showEvent(QShowEvent *event)
{
    // The box takes its size here, and its window exists but is not shown yet.
    QMessageBox::showEvent(event);
    m_frame = frameExtentsBeforeShowing(windowHandle());
    m_placedInFrame = m_frame.has_value();
    if (m_frame)
        placeInFrame();
    else
        place();
}

void PlacedMessageBox::resizeEvent(QResizeEvent *event)
{
    QMessageBox::resizeEvent(event);
    // A box that changes its size once shown is placed again, so that an axis it is
    // centred on stays centred for its new size.
    if (isVisible() && m_frame)
        placeInFrame();
}

bool PlacedMessageBox::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    // The window manager announces its frame late when busy, or puts another frame
    // around the box than it said beforehand: the frame goes to the point all the same.
    if (isVisible() && announcesFrameExtents(eventType, message, windowHandle())) {
        const std::optional<QMargins> frame = frameExtentsNow(windowHandle());
        if (frame && frame != m_frame) {
            m_frame = frame;
            m_placedInFrame = true;
            placeInFrame();
        }
    }
    return QMessageBox::nativeEvent(eventType, message, result);
}

void PlacedMessageBox::paintEvent(QPaintEvent *event)
{
    // Where the window manager says nothing of its frame, the box was placed as if it had
    // none; by the first paint Qt usually knows the frame, and the frame goes there.
    if (!m_placedInFrame && frameGeometry().topLeft() != geometry().topLeft()) {
        m_placedInFrame = true;
        place();
    }
    QMessageBox::paintEvent(event);
}

QRect PlacedMessageBox::availableScreenArea() const
{
    const QWidget *host = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen *screen = host ? host->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        screen = this->screen();
    return screen->availableGeometry();
}

void PlacedMessageBox::place()
{
    // Qt moves a window by its frame as far as it knows the frame.
    move(framePosition(m_topLeft, frameGeometry().size(), availableScreenArea()));
}

void PlacedMessageBox::placeInFrame()
{
    // The window manager said what frame it adds: the inside goes where the frame then
    // lands at the point, whenever the frame is put around it.
    const QPoint corner = framePosition(m_topLeft, size().grownBy(*m_frame), availableScreenArea());
    const QPoint inside = corner + QPoint(m_frame->left(), m_frame->top());
    setGeometry(QRect(inside, size()));
    moveInsideNow(windowHandle(), inside);
}

std::unique_ptr<PlacedMessageBox> QtPrompts::buildSavePrompt(QWidget *parent,
                                                             const QString &message, QPoint topLeft)
{
    auto box = std::make_unique<PlacedMessageBox>(parent, topLeft);
    box->setWindowTitle(QStringLiteral("Confirm"));
    box->setIcon(QMessageBox::Question);
    nameIcon(*box, QStringLiteral("Question"));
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
    nameIcon(*box, QStringLiteral("Error"));
    box->setText(message);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

QList<QtPrompts::NameFilter> QtPrompts::nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QList<NameFilter> filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        NameFilter entry{parts[i], {}};
        for (const QString &pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // On Linux "*.*" would hide the files without a dot.
            entry.patterns.append(pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        filters.append(entry);
    }
    return filters;
}

void QtPrompts::setUpFilters(QFileDialog &dialog, const QString &filter)
{
    const QList<NameFilter> filters = nameFilters(filter);
    QStringList descriptions;
    for (const NameFilter &entry : filters)
        descriptions.append(entry.description);
    // The dialog takes a filter's patterns from the brackets of its description; here
    // they are the filter list's own, so the list is matched by the dialog's own model.
    // A native dialog would match the description's patterns only.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(descriptions);
    auto *model = dialog.findChild<QFileSystemModel *>();
    if (!model)
        return;
    const QStringList shown = dialog.nameFilters();
    const auto usePatterns = [model, shown, filters](const QString &selected) {
        const qsizetype index = shown.indexOf(selected);
        if (index < 0 || index >= filters.size())
            return;
        // As on the platform the filter list comes from, a name matches without regard to case.
        model->setFilter(model->filter() & ~QDir::CaseSensitive);
        model->setNameFilters(filters[index].patterns);
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, model, usePatterns);
    if (!shown.isEmpty()) {
        dialog.selectNameFilter(shown.first());
        usePatterns(dialog.selectedNameFilter());
    }
}

std::unique_ptr<QFileDialog> QtPrompts::buildOpenDialog(QWidget *parent, const QString &filter,
                                                        const QString &folder)
{
    auto dialog = std::make_unique<QFileDialog>(parent, QString(), folder);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    setUpFilters(*dialog, filter);
    return dialog;
}

std::unique_ptr<QFileDialog> QtPrompts::buildSaveDialog(QWidget *parent, const QString &title,
                                                        const QString &filter,
                                                        const QString &proposedName)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    setUpFilters(*dialog, filter);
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

std::optional<QString> QtPrompts::openFileName(QWidget *parent, const QString &filter,
                                               const QString &folder)
{
    auto dialog = buildOpenDialog(parent, filter, folder);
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

bool QtPrompts::setUpPrinter(QWidget *, QPrinter &, const std::function<bool()> &printDialog)
{
    return printDialog();
}

void QtPrompts::showModal(QDialog &dialog)
{
    dialog.exec();
}

std::unique_ptr<PlacedMessageBox> QtPrompts::buildUtf8Question(QWidget *parent,
                                                               const QString &caption,
                                                               const QString &message,
                                                               QPoint topLeft)
{
    return placedQuestion(parent, caption, message, topLeft, QStringLiteral("Save as UTF-8"),
                          QStringLiteral("Back to the text"));
}

bool QtPrompts::askToSaveAsUtf8(QWidget *parent, const QString &caption, const QString &message,
                                QPoint topLeft)
{
    auto box = buildUtf8Question(parent, caption, message, topLeft);
    box->exec();
    return box->clickedButton() == box->defaultButton();
}

std::unique_ptr<QMessageBox>
QtPrompts::buildReplaceQuestion(QWidget *parent, const QString &caption, const QString &fileName)
{
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Warning, caption,
        QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(fileName),
        QMessageBox::Yes | QMessageBox::No, parent);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

bool QtPrompts::askToReplace(QWidget *parent, const QString &caption, const QString &fileName)
{
    return buildReplaceQuestion(parent, caption, fileName)->exec() == QMessageBox::Yes;
}

std::unique_ptr<PlacedMessageBox> QtPrompts::buildRecoveryQuestion(QWidget *parent,
                                                                   const QString &caption,
                                                                   const QString &message,
                                                                   QPoint topLeft)
{
    // Escape, or closing the box, keeps the text for later: it loses nothing.
    auto box = placedQuestion(parent, caption, message, topLeft, QStringLiteral("Show the text"),
                              QStringLiteral("Keep for later"));
    nameIcon(*box, QStringLiteral("Question"));
    box->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    return box;
}

Prompts::Recovery QtPrompts::askToRecover(QWidget *parent, const QString &caption,
                                          const QString &message, QPoint topLeft)
{
    auto box = buildRecoveryQuestion(parent, caption, message, topLeft);
    box->exec();
    QAbstractButton *clicked = box->clickedButton();
    if (clicked == box->defaultButton())
        return Recovery::Show;
    if (clicked && box->buttonRole(clicked) == QMessageBox::DestructiveRole)
        return Recovery::Discard;
    return Recovery::Later;
}
