#include "window/Unit2.h"

#include "window/DialogFrame.h"
#include "window/Unit1.h"

#include <QLabel>
#include <QPushButton>

namespace {

// "MS Sans Serif" where it is installed, else Liberation Sans, whose widths are close to
// it: the box has a fixed size, and the wider default sans face would cut the title off.
QFont boxFont(int pointSize, bool bold = false)
{
    QFont font(QStringLiteral("MS Sans Serif"), pointSize);
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
    font.setBold(bold);
    return font;
}

} // namespace

TForm2::TForm2(TMainForm &mainForm, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      m_mainForm(mainForm)
{
    setWindowTitle(QStringLiteral("About Vorlin..."));
    setFont(boxFont(8));
    setFixedSize(342, 88);
    setSizeGripEnabled(false);

    Label1 = new QLabel(QStringLiteral("VorlinMini 32-bit   HTML Stripper   Version 1.0"), this);
    Label1->setGeometry(8, 8, 353, 25);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setFont(boxFont(10, true));

    Label2 = new QLabel(QStringLiteral("Contact: the Vorlin project's issue tracker"), this);
    Label2->setGeometry(16, 48, 153, 33);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2->setWordWrap(true);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(256, 48, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

void TForm2::FormPos()
{
    move(m_mainForm.Left() + 10, m_mainForm.Top() + 50);
}

void TForm2::Button1Click()
{
    accept();
}

void TForm2::setVisible(bool visible)
{
    // Placed on the way to being shown rather than once shown: by then the window exists
    // and, the first time, its frame is not known yet, so a window manager would put the
    // inside of the box where its frame belongs.
    if (visible && !isVisible()) {
        FormPos();
        // The native window exists from here on; the window manager reads its kind when
        // the box is shown.
        winId();
        askForDialogFrameOnly(windowHandle());
    }
    QDialog::setVisible(visible);
}
