// The About box: its make-up, where it appears, and that OK ends its modal showing.

#include "ScriptedPrompts.h"
#include "window/QtPrompts.h"
#include "window/Unit1.h"
#include "window/Unit2.h"

#include <QAction>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class AboutBoxTest : public QObject
{
    Q_OBJECT
private slots:
    void madeAsDesigned();
    void textsFitTheirPlaces();
    void placedBesideTheMainWindowEachTime();
    void okEndsTheModalShowing();
};

void AboutBoxTest::madeAsDesigned()
{
    ScriptedPrompts prompts;
    TMainForm form(prompts);
    TForm2 box(form, &form);

    QCOMPARE(box.windowTitle(), QStringLiteral("About Vorlin..."));
    QVERIFY(box.isWindow());
    QCOMPARE(box.size(), QSize(342, 88));
    QCOMPARE(box.minimumSize(), QSize(342, 88));
    QCOMPARE(box.maximumSize(), QSize(342, 88));
    const Qt::WindowFlags flags = box.windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    for (Qt::WindowType absent : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                  Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
        QVERIFY(!(flags & absent));
    QCOMPARE(box.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(box.font().pointSize(), 8);

    QCOMPARE(box.Label1->text(), QStringLiteral("VorlinMini 32-bit   HTML Stripper   Version 1.0"));
    QCOMPARE(box.Label1->geometry(), QRect(8, 8, 353, 25));
    QCOMPARE(box.Label1->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(box.Label1->font().pointSize(), 10);
    QVERIFY(box.Label1->font().bold());
    QVERIFY(!box.Label1->wordWrap());

    QVERIFY(!box.Label2->text().isEmpty());
    QCOMPARE(box.Label2->geometry(), QRect(16, 48, 153, 33));
    QVERIFY(box.Label2->wordWrap());

    QCOMPARE(box.Button1->text(), QStringLiteral("OK"));
    QCOMPARE(box.Button1->geometry(), QRect(256, 48, 75, 25));
    QVERIFY(box.isHidden());
}

void AboutBoxTest::textsFitTheirPlaces()
{
    // The box cannot grow, so a substitute font that is too wide would cut the texts off.
    ScriptedPrompts prompts;
    TMainForm form(prompts);
    TForm2 box(form, &form);

    const QFontMetrics title(box.Label1->font());
    QVERIFY2(box.Label1->x() + title.horizontalAdvance(box.Label1->text()) <= box.width(),
             qPrintable(QFontInfo(box.Label1->font()).family()));
    QVERIFY(title.height() <= box.Label1->height());

    const QFontMetrics contact(box.Label2->font());
    const QRect needed = contact.boundingRect(QRect(QPoint(0, 0), box.Label2->size()),
                                              Qt::TextWordWrap, box.Label2->text());
    QVERIFY2(needed.width() <= box.Label2->width() && needed.height() <= box.Label2->height(),
             qPrintable(QStringLiteral("%1x%2").arg(needed.width()).arg(needed.height())));
}

void AboutBoxTest::placedBesideTheMainWindowEachTime()
{
    ScriptedPrompts prompts;
    TMainForm form(prompts);
    form.Form2 = new TForm2(form, &form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QPoint shownAt;
    bool visible = false;
    prompts.onModal = [&](QDialog &dialog) {
        visible = dialog.isVisible();
        shownAt = dialog.frameGeometry().topLeft();
    };
    for (const QPoint mainAt : {QPoint(300, 200), QPoint(40, 420), QPoint(300, 200)}) {
        form.move(mainAt);
        QTRY_COMPARE(QPoint(form.Left(), form.Top()), mainAt);
        visible = false;
        form.About1->trigger();
        QVERIFY(visible);
        QCOMPARE(shownAt, mainAt + QPoint(10, 50));
        QVERIFY(form.Form2->isHidden());
    }
    QCOMPARE(prompts.count(QStringLiteral("modal")), 3);
    QCOMPARE(prompts.last(QStringLiteral("modal"))->caption, QStringLiteral("About Vorlin..."));
}

void AboutBoxTest::okEndsTheModalShowing()
{
    QtPrompts prompts;
    TMainForm form(prompts);
    form.Form2 = new TForm2(form, &form);
    TForm2 *box = form.Form2;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    bool modal = false;
    QTimer::singleShot(0, box, [&] {
        modal = box->isVisible() && box->isModal();
        QTest::mouseClick(box->Button1, Qt::LeftButton);
    });
    // Rescue: a box still open after this long fails the test instead of hanging it.
    bool rescued = false;
    QTimer::singleShot(30000, box, [&] {
        rescued = true;
        box->reject();
    });
    form.About1->trigger();

    QVERIFY(!rescued);
    QVERIFY(modal);
    QCOMPARE(box->result(), int(QDialog::Accepted));
    QVERIFY(box->isHidden());
}

QTEST_MAIN(AboutBoxTest)
#include "AboutBoxTest.moc"
