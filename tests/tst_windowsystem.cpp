// The windows as a real window system has them (X11 under Xvfb, Windows
// under Wine): the caption the system window gets, and where the main
// window opens on the screen.
#include "ui.h"

#include <QProcess>
#include <QScreen>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The titles the window system holds for the window: on X11 both the
// EWMH name and the old one, which window managers fall back to.
QStringList SystemTitles(QWidget *w)
{
#ifdef Q_OS_WIN
    wchar_t text[256];
    const int n = GetWindowTextW(reinterpret_cast<HWND>(w->winId()), text, 256);
    return {QString::fromWCharArray(text, n)};
#else
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xprop.setProcessEnvironment(env);
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->winId()), QStringLiteral("-notype"),
                                          QStringLiteral("_NET_WM_NAME"), QStringLiteral("WM_NAME")});
    if (!xprop.waitForFinished(5000))
        return {QStringLiteral("xprop did not finish")};
    QStringList titles;
    for (const QString &line : QString::fromUtf8(xprop.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype from = line.indexOf(u'"'), to = line.lastIndexOf(u'"');
        titles << (from >= 0 && to > from ? line.mid(from + 1, to - from - 1) : line);
    }
    return titles;
#endif
}

} // namespace

class TestWindowSystem : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void caption();
    void opensOnScreen();
};

void TestWindowSystem::initTestCase()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("windows"))
        QFAIL(qPrintable(QStringLiteral("needs a real window system, not %1").arg(platform)));
}

void TestWindowSystem::caption()
{
    TForm2 form;
    ThelpForm help;
    form.show();
    help.showHelp();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    for (const QString &title : SystemTitles(&form))
        QCOMPARE(title, QStringLiteral("液位计设备调试演示 v1.1 "));
    for (const QString &title : SystemTitles(&help))
        QCOMPARE(title, QStringLiteral("帮助"));
#ifndef Q_OS_WIN
    QCOMPARE(SystemTitles(&form).size(), 2);
#endif
}

void TestWindowSystem::opensOnScreen()
{
    TForm2 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(200); // the frame, where a window manager adds one
    const QRect room = form.screen()->availableGeometry();
    const QRect frame = form.frameGeometry();
    QVERIFY2(room.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4 on %5,%6 %7x%8")
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())
                                                  .arg(room.x())
                                                  .arg(room.y())
                                                  .arg(room.width())
                                                  .arg(room.height())));
    // The design's size where it fits, else no smaller than the window's least.
    const QSize design(981, 597);
    if (frame.width() - form.width() + design.width() <= room.width() &&
        frame.height() - form.height() + design.height() <= room.height())
        QCOMPARE(form.size(), design);
    QVERIFY(form.width() >= form.minimumWidth() && form.height() >= form.minimumHeight());
}

int main(int argc, char **argv)
{
    LevelApplication app(argc, argv);
    TestWindowSystem t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_windowsystem.moc"
