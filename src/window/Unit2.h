#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TMainForm;

// The About box: names the program and its version. One instance lives from start-up to
// the end; each time it is shown it is placed relative to the main window.
class TForm2 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm2(TMainForm &mainForm, QWidget *parent = nullptr);

    // Places the box 10 pixels right of and 50 below the main window's top-left corner.
    void FormPos();
    void Button1Click();

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *Button1 = nullptr;

    // Runs FormPos each time the box is about to be shown.
    void setVisible(bool visible) override;

private:
    TMainForm &m_mainForm;
};
