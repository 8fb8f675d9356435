// The console as a desktop program: its command line, Qt's own texts in
// Chinese, the save dialog of the platform, the window icon, and a name for
// every control.
#include "console_fixture.h"

#include <QAccessible>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>

#include <algorithm>
#include <cstring>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>

#include <commdlg.h> // after windows.h, which it needs
#endif

namespace {

// The outcome of one console run. The code is -1 when the program crashed or was killed after the
// time limit; no row of commandLine expects -1, so either case fails at the first comparison.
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
    // Without this the child would inherit the desktop or the platform plugin the tests run under,
    // and the rows that name no platform would prove nothing about a start without a display.
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(v));
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("LEVEL_CONSOLE"), args);
    // Also false when the program could not be started, so a wrong LEVEL_CONSOLE shows up as "did
    // not finish". The second wait lets the killed process end before its QProcess is destroyed.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}, "did not finish"};
    }
    // exitCode() means something only after a normal exit.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Asks the accessibility interface, not the accessibleName property, so a name that Qt derives
// from a button's text or a buddy label counts too. Empty if the widget has no interface.
QString AccessibleName(QWidget *w)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// The box is never shown. Its buttons take their texts when they are created, so each call builds
// a new box to see the translators installed at that moment; German gives "OK|Abbrechen".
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

// What the log's save dialog offered when it was answered.
struct Offered {
    QString folder;
    QString name;
};

#ifdef Q_OS_WIN
// The common dialog of this thread, if one is open.
HWND CommonDialog()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM into) {
            wchar_t name[16] = {};
            if (!IsWindowVisible(w) || !GetClassNameW(w, name, 16) || std::wcscmp(name, L"#32770") != 0)
                return TRUE;
            *reinterpret_cast<HWND *>(into) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}
#endif

// Answers the next save dialog as the operator does: notes what it offers,
// types `name` and saves. The dialog runs an event loop of its own, where
// this looks for it.
void AnswerSaveDialog(const QString &name, std::optional<Offered> *offered)
{
    auto *look = new QTimer(qApp);
    look->setInterval(50);
    QObject::connect(look, &QTimer::timeout, look, [=] {
#ifdef Q_OS_WIN
        const HWND dialog = CommonDialog();
        if (!dialog)
            return;
        wchar_t text[MAX_PATH] = {};
        SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(text));
        const QString folder = QDir::fromNativeSeparators(QString::fromWCharArray(text));
        text[0] = 0;
        SendMessageW(dialog, CDM_GETSPEC, MAX_PATH, reinterpret_cast<LPARAM>(text));
        *offered = Offered{folder, QString::fromWCharArray(text)};
        constexpr int NameCombo = 0x47c, NameEdit = 0x480; // cmb13, edt1
        const std::wstring typed = name.toStdWString();
        SetDlgItemTextW(dialog, GetDlgItem(dialog, NameCombo) ? NameCombo : NameEdit, typed.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
#else
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        *offered = Offered{dialog->directory().absolutePath(), edit->text()};
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
#endif
        look->deleteLater();
        look->stop();
    });
    look->start();
    QTimer::singleShot(10000, look, &QObject::deleteLater); // no dialog came: it answers no later one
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
    void saveNameAsTyped();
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

void TestDesktop::saveNameAsTyped()
{
#ifndef Q_OS_WIN
    // A home of the test's own, so that its documents folder is too; under
    // Wine the prefix's is the test's already.
    QTemporaryDir home;
    const QByteArray realHome = qgetenv("HOME"), realConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", realHome);
        realConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", realConfig);
    });
#endif
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(documents));
    const QStringList names{QStringLiteral("通信记录.rtf"), QStringLiteral("通信记录"), QStringLiteral("log.txt")};
    const auto remove = qScopeGuard([&] {
        for (const QString &n : names)
            QFile::remove(QDir(documents).filePath(n));
    });
    // The boxes recorded, the dialog real.
    struct RealDialog : RecordingPrompts {
        std::optional<QString> saveFileName(QWidget *parent) override { return Prompts::saveFileName(parent); }
    };
    Console c(false);
    RealDialog prompts;
    Prompts::install(&prompts);
    level::BuildRequest("read", 1, 1, 0);
    c.form->LogTx(true);

    // The first dialog of the run opens in the documents folder; each later
    // one offers the name chosen last. What is typed is the name, with
    // another suffix than the filter's or with none.
    QString last;
    for (const QString &name : names) {
        std::optional<Offered> offered;
        AnswerSaveDialog(name, &offered);
        c.click("btnSave");
        QVERIFY2(offered, qPrintable(name));
        QCOMPARE(QFileInfo(offered->folder).canonicalFilePath(), QFileInfo(documents).canonicalFilePath());
        QCOMPARE(offered->name, last);
        QCOMPARE(prompts.messages.value(prompts.messages.size() - 1), QStringLiteral("保存完毕"));
        QFile saved(QDir(documents).filePath(name));
        QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(saved.fileName()));
        QVERIFY(saved.readAll().startsWith("{\\rtf1"));
        last = name;
    }
    QStringList sorted = names;
    sorted.sort();
    QCOMPARE(QDir(documents).entryList(QDir::Files, QDir::Name), sorted); // no suffix added to any
}

void TestDesktop::windowIcon()
{
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    // An icon can be non-null and still have no picture to draw, such as when its file can't be
    // read.
    QVERIFY(!icon.pixmap(48, 48).isNull());
    Console c(false);
    // Copies of an icon share their cache key, so this holds only if the form uses the
    // application's icon itself, not one that merely looks like it.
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
    // The cast is unchecked: a label named in the table must be a QLabel.
    QCOMPARE(static_cast<QLabel *>(l)->buddy(), w);
    bool labelled = false;
    for (const auto &[other, relation] : QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label))
        labelled = labelled || other->object() == l;
    QVERIFY(labelled);
}

void TestDesktop::everyControlIsNamed()
{
    Console c(false);
    // A control without a name of its own can be given the title of the group box around it. That
    // tells the user nothing about the control, so such a name counts as missing.
    const QStringList boxTitles{QStringLiteral("串口设置"), QStringLiteral("设置设备"), QStringLiteral("读取液位")};
    QStringList unnamed;
    for (QWidget *w : c.form->findChildren<QWidget *>()) {
        // isVisibleTo() asks whether the widget would show if the form did, so hidden controls are
        // left out whether or not the form is on the screen. A widget with a focus proxy hands the
        // focus on and is not itself announced.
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
