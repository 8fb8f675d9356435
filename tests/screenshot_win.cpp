// Drives the Windows console on a COM port, for scripts/windows --screenshot
// (under Wine on a virtual display, at the prefix's density). Arguments: the
// port, and a file that gets the window's place on the screen ("WxH+X+Y")
// once it shows the readings; the window then stays until the program is
// killed.
#include "spinedit.h"
#include "ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSlider>
#include <QtTest>

#include <memory>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const QString port = QString::fromLocal8Bit(argv[1]);
    const QString ready = QString::fromLocal8Bit(argv[2]);
    int n = 1;
    LevelApplication app(n, argv);
    auto form = std::make_unique<TForm2>();
    auto help = std::make_unique<ThelpForm>();
    form->move(0, 0);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return 1;
    form->cbbCom->setCurrentIndex(form->cbbCom->findText(port));
    QTest::mouseClick(form->btnOpen, Qt::LeftButton);
    if (!form->PortOpen)
        return 1;
    form->chkHexRx->setChecked(false); // text mode: the gauge's Chinese text shows
    form->cbb1->setCurrentIndex(1);
    form->seDamping->setText(QStringLiteral("2"));
    QTest::mouseClick(form->btnSet, Qt::LeftButton);
    QTest::mouseClick(form->chkTmrRead, Qt::LeftButton);
    form->seReadInterval->setText(QStringLiteral("100"));
    form->trckbr1->setValue(3);
    QTest::mouseClick(form->btnRead, Qt::LeftButton);
    QTest::qWait(25000); // a few hundred points
    // Between a request and its reply the readouts stand empty: wait for one.
    for (int i = 0; i < 400 && !form->lblValue->text().endsWith(QLatin1String(" %")); ++i)
        QTest::qWait(5);
    QTest::mouseClick(form->btnRead, Qt::LeftButton);
    QTest::qWait(500);
    // Without a window manager there is no frame to show; the crop is in
    // the screen's pixels, the window's place in Qt's (1.5 of them at 144 DPI).
    const qreal ratio = form->devicePixelRatioF();
    const QRect r(form->geometry().topLeft() * ratio, form->geometry().size() * ratio);
    QSaveFile out(ready); // appears whole, or not at all
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toLatin1());
    if (!out.commit())
        return 1;
    return app.exec();
}
