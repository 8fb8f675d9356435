// The console as a desktop program: its command line, Qt's own texts in
// Chinese, the window icon, and a name for every control.
#include "console_fixture.h"

#include <QAccessible>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTranslator>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Run {
    int code;
    QByteArray out;
    QByteArray err;
};

// level-console with no display at all unless `platform` names one.
Run LevelConsole(const QStringList &args, const QString &platform = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(v));
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("LEVEL_CONSOLE"), args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}, "did not finish"};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QString AccessibleName(QWidget *w)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

QString OkButtonText()
{
    QMessageBox box(QMessageBox::Information, QString(), QString(), QMessageBox::Ok | QMessageBox::Cancel);
    return box.button(QMessageBox::Ok)->text() + QLatin1Char('|') + box.button(QMessageBox::Cancel)->text();
}

// The texts of the log's context menu: Qt's own entries and ours.
QStringList LogMenuTexts()
{
    Console c(false);
    QWidget *log = c.form->edtInfo->viewport();
    QStringList texts;
    QTimer::singleShot(100, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (const QAction *a : menu->actions())
                if (!a->isSeparator())
                    texts << a->text();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), log->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(log, &event);
    return texts;
}

bool AllChinese(const QStringList &texts)
{
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return !texts.isEmpty() &&
           std::all_of(texts.begin(), texts.end(), [](const QString &t) { return han.match(t).hasMatch(); });
}

// The locale the start's application object is made in (main, below): one
// for which Qt has a translation of its own.
const char *const StartLocale = "en_US";

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void qtTextsInChinese();
    void qtTextsInChineseInAnyLocale_data();
    void qtTextsInChineseInAnyLocale();
    void cleanup();
    void windowIcon();
    void accessibleNames_data();
    void accessibleNames();
    void everyControlIsNamed();
};

void TestDesktop::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("--help, no display") << QStringList{"--help"} << QString() << 0 << QByteArray("--simulate")
                                        << QByteArray();
    QTest::newRow("-h") << QStringList{"-h"} << QString() << 0 << QByteArray("--version") << QByteArray();
    QTest::newRow("--version, no display")
        << QStringList{"--version"} << QString() << 0 << QByteArray("level-console 1.") << QByteArray();
    QTest::newRow("licence") << QStringList{"-v"} << QString() << 0 << QByteArray("GPL-3.0-or-later") << QByteArray();
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "offscreen" << 1 << QByteArray()
                                    << QByteArray("Unknown option 'bogus'");
    QTest::newRow("unknown option, no display")
        << QStringList{"--bogus"} << QString() << 1 << QByteArray() << QByteArray("Unknown option 'bogus'");
    QTest::newRow("argument") << QStringList{"COM1"} << "offscreen" << 1 << QByteArray()
                              << QByteArray("unexpected argument 'COM1'");
    QTest::newRow("argument, no display")
        << QStringList{"COM1"} << QString() << 1 << QByteArray() << QByteArray("unexpected argument 'COM1'");
    QTest::newRow("Qt's option without its value, no display")
        << QStringList{"-platform"} << QString() << 1 << QByteArray() << QByteArray("Missing value after '-platform'");
    QTest::newRow("Qt's options pass, no display")
        << QStringList{"-platform", "offscreen", "-style=fusion", "-reverse", "--version"} << QString() << 0
        << QByteArray("level-console 1.") << QByteArray();
    QTest::newRow("--help-all lists Qt's options")
        << QStringList{"--help-all"} << QString() << 0 << QByteArray("--platform <name[:options]>") << QByteArray();
}

void TestDesktop::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, platform);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Run r = LevelConsole(args, platform);
    QCOMPARE(r.code, code);
    QVERIFY2(r.out.contains(out), r.out.constData());
    QVERIFY2(r.err.contains(err), r.err.constData());
}

void TestDesktop::qtTextsInChinese()
{
    // The application object of the real start, made in an English locale.
    QCOMPARE(OkButtonText(), QStringLiteral("确定|取消"));
    const QStringList menu = LogMenuTexts();
    QVERIFY2(AllChinese(menu) && menu.size() > 2, qPrintable(menu.join(QLatin1Char('|'))));
}

void TestDesktop::qtTextsInChineseInAnyLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("English") << QStringLiteral("en_US");
    QTest::newRow("German") << QStringLiteral("de_DE");
    QTest::newRow("Chinese (Taiwan)") << QStringLiteral("zh_TW");
    QTest::newRow("C") << QStringLiteral("C");
    QTest::newRow("no Qt translation") << QStringLiteral("sw_KE");
}

void TestDesktop::qtTextsInChineseInAnyLocale()
{
    QFETCH(QString, locale);
    const QLocale saved;
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
    for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    QVERIFY(InstallQtTranslations());
    QCOMPARE(OkButtonText(), QStringLiteral("确定|取消"));
    const QStringList menu = LogMenuTexts();
    QVERIFY2(AllChinese(menu), qPrintable(menu.join(QLatin1Char('|'))));
}

void TestDesktop::cleanup()
{
    // Back to one translator, as the start has it.
    const auto translators = qApp->findChildren<QTranslator *>();
    for (qsizetype i = 1; i < translators.size(); ++i) {
        QCoreApplication::removeTranslator(translators[i]);
        delete translators[i];
    }
    if (translators.isEmpty())
        InstallQtTranslations();
}

void TestDesktop::windowIcon()
{
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(!icon.pixmap(48, 48).isNull());
    Console c(false);
    QCOMPARE(c.form->windowIcon().cacheKey(), icon.cacheKey());
}

void TestDesktop::accessibleNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label"); // the label that names it, if any
    const struct {
        const char *row, *control, *name, *label;
    } rows[] = {
        {"port", "cbbCom", "串口", "lbl1"},
        {"baud", "cbbBaud", "波特率", "lbl3"},
        {"setting", "cbb1", "设置指令", "lbl6"},
        {"ID", "seID", "ID", "lbl2"},
        {"damping", "seDamping", "阻尼系数", "lbl7"},
        {"upload interval", "seUploadInterval", "自动上传间隔", "lbl10"},
        {"read interval", "seReadInterval", "定时读取（ms）", ""},
        {"refresh", "btn4", "刷新串口", ""},
        {"help", "btn3", "帮助", ""},
        {"zoom", "trckbr1", "缩放曲线", ""},
    };
    for (const auto &r : rows)
        QTest::newRow(r.row) << QString::fromLatin1(r.control) << QString::fromUtf8(r.name)
                             << QString::fromLatin1(r.label);
}

void TestDesktop::accessibleNames()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, label);
    Console c(false);
    QWidget *w = c.w(control.toLatin1().constData());
    QCOMPARE(w->accessibleName(), name);
    if (label.isEmpty())
        return;
    // A combo box reads out its current text as its name on Linux; the label
    // reaches the screen reader through this relation.
    QWidget *l = c.w(label.toLatin1().constData());
    QCOMPARE(static_cast<QLabel *>(l)->buddy(), w);
    bool labelled = false;
    for (const auto &[other, relation] : QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label))
        labelled = labelled || other->object() == l;
    QVERIFY(labelled);
}

void TestDesktop::everyControlIsNamed()
{
    Console c(false);
    const QStringList boxTitles{QStringLiteral("串口设置"), QStringLiteral("设置设备"), QStringLiteral("读取液位")};
    QStringList unnamed;
    for (QWidget *w : c.form->findChildren<QWidget *>()) {
        if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(c.form.get()) || w->focusProxy())
            continue;
        const QString name = AccessibleName(w);
        if (name.trimmed().isEmpty() || boxTitles.contains(name))
            unnamed << QStringLiteral("%1 (%2) \"%3\"").arg(w->objectName(), w->metaObject()->className(), name);
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

int main(int argc, char **argv)
{
    // The start's own application object; the test's arguments are not its,
    // but for Qt's -platform (Wine hands Windows programs no QT_QPA_PLATFORM).
    std::vector<char *> own{argv[0]}, test{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 && i + 1 < argc) {
            own.push_back(argv[i]);
            own.push_back(argv[++i]);
        } else {
            test.push_back(argv[i]);
        }
    }
    int n = int(own.size());
    QLocale::setDefault(QLocale(QString::fromLatin1(StartLocale)));
    LevelApplication app(n, own.data());
    QLocale::setDefault(QLocale::system());
    TestDesktop t;
    return QTest::qExec(&t, int(test.size()), test.data());
}

#include "tst_desktop.moc"
