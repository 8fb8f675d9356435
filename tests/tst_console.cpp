// The main window, its connection handlers, the traffic log, the help
// window, the spin fields and the top-level error report.
#include "console_fixture.h"
#include "logformat.h"
#include "readouthold.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>

#include <limits>

// Works the form as an operator and a device would, and compares captions, colours, pixels and
// saved files with literal expectations. Nearly all tests make a fresh Console, which gives them
// the form, captured prompts and, unless built with false, a peer port. A slot ending in _data
// supplies the rows that the slot of the same stem reads with QFETCH. Requests are not passed as
// arguments: BuildRequest, ClearCmdBuffer and CmdLength set state in level, and LogTx logs from
// there. That state outlives a test, so one that depends on particular bytes must set them first;
// replies go in through receive.
class TestConsole : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InstallFontSubstitutes(); }
    void firstShow();
    void noPortList();
    void designPlaces_data();
    void designPlaces();
    void resizeKeepsFixedRegions();
    void clock_data();
    void clock();
    void openAndClose();
    void openFailures();
    void baudRate_data();
    void baudRate();
    void refreshWhileOpen();
    void exitClosesPort();
    void logLines_data();
    void logLines();
    void logTextModeKeepsOneLine();
    void logTimes();
    void logColoursAndCounters();
    void logOnScreen();
    void readoutsBlankOnScreenWithoutReply();
    void counterWraps();
    void logClearsAbove2000Lines();
    void deleteKey_data();
    void deleteKey();
    void typedTextThenLine();
    void saveRtf();
    void saveFailures_data();
    void saveFailures();
    void help();
    void spinEdit();
    void errorReportDoesNotStack();
    void windowFitsOnAnyStack();
    void fontSubstitutesOnlyWhereFacesLack();
};

// Takes the state before any click: port closed, log empty, and set and read disabled. Needs the
// peer, because the port list is searched for its path.
void TestConsole::firstShow()
{
    Console c;
    QCOMPARE(c.form->windowTitle(), QStringLiteral("液位计设备调试演示 v1.1 "));
    QCOMPARE(c.panel(0), QStringLiteral("状态"));
    QCOMPARE(c.panel(1), QStringLiteral("txCount"));
    QCOMPARE(c.panel(2), QStringLiteral("rxCount"));
    QCOMPARE(c.panel(4), QString());
    QVERIFY(c.w<QComboBox>("cbbCom")->findText(c.peer->portPath()) >= 0);
    QCOMPARE(c.form->cbbCom->count() > 0, true);
    // Seven rates are on offer but none is chosen; baudRate shows that opening in this state uses
    // 9600.
    QCOMPARE(c.w<QComboBox>("cbbBaud")->currentIndex(), -1);
    QCOMPARE(c.w<QComboBox>("cbbBaud")->count(), 7);
    QCOMPARE(c.w<QPushButton>("btnOpen")->text(), QStringLiteral("打开串口"));
    QVERIFY(!c.w<QPushButton>("btnSet")->isEnabled());
    QVERIFY(!c.w<QPushButton>("btnRead")->isEnabled());
    QVERIFY(c.w<QLabel>("imgOff")->isVisible());
    QVERIFY(!c.w<QLabel>("imgOn")->isVisible());
    QVERIFY(!c.w<QLabel>("lblInfo")->isVisible());
    QCOMPARE(c.w<TGauge>("g1")->Progress(), 0);
    QCOMPARE(c.w<QComboBox>("cbb1")->currentText(), QStringLiteral("设置ID"));
    QVERIFY(c.w<QCheckBox>("chkHexRx")->isChecked());
    QVERIFY(!c.w<QCheckBox>("chkTmrRead")->isChecked());
    QVERIFY(c.w<QRadioButton>("rg1Item0")->isChecked());
    QCOMPARE(c.w<QTabWidget>("PageControl1")->tabText(0), QStringLiteral("协议1"));
    QCOMPARE(c.w<TSpinEdit>("seID")->Value(), 1);
    QCOMPARE(c.w<TSpinEdit>("seReadInterval")->Value(), 1000);
    QCOMPARE(c.w<QAbstractButton>("btn4")->toolTip(), QStringLiteral("刷新串口"));
    QCOMPARE(c.form->edtInfo->toPlainText(), QString());
    QVERIFY(!c.help->isVisible());
}

void TestConsole::noPortList()
{
    // Without any port, and when the list cannot be read, the list is empty
    // and opening does nothing; a refresh empties a list that had ports.
    const auto platform = qScopeGuard([] { SetPortNameSource({}); });
    for (const bool readable : {true, false}) {
        // The return value says whether the list could be read. True with nothing added is a
        // machine without ports, false is a failed read, and both must look the same to the
        // operator.
        SetPortNameSource([readable](QStringList &) { return readable; });
        Console none(false);
        QCOMPARE(none.form->cbbCom->count(), 0);
        QCOMPARE(none.form->cbbCom->currentIndex(), -1);
        none.click("btnOpen");
        QVERIFY(!none.form->PortOpen);
        QVERIFY(none.prompts.messages.isEmpty());

        // Gives the list one entry first, so that the second refresh has something to remove and
        // an empty result proves it was rebuilt.
        SetPortNameSource([](QStringList &names) {
            names << QStringLiteral("COM7");
            return true;
        });
        none.click("btn4");
        QCOMPARE(none.form->cbbCom->currentText(), QStringLiteral("COM7"));
        SetPortNameSource([readable](QStringList &) { return readable; });
        none.click("btn4");
        QCOMPARE(none.form->cbbCom->count(), 0);
        QCOMPARE(none.form->cbbCom->currentIndex(), -1);
    }
}

void TestConsole::designPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<int>("pixels"); // font pixel height, 0: the window's
    QTest::addColumn<bool>("bold");
    // One name serves as the row's tag and as the object name to look up. Rows that leave out px
    // get 0, which makes designPlaces skip the font checks, bold included.
    auto row = [](const char *n, QRect r, int px = 0, bool bold = false) {
        // clang-format off
        QTest::newRow(n) << QString::fromLatin1(n) << r << px << bold;
        // clang-format on
    };
    row("cbbCom", {72, 16, 89, 28}, 16, true);
    row("btn4", {168, 16, 23, 22});
    row("cbbBaud", {72, 46, 89, 28}, 16, true);
    // Both lamps share one rectangle, so the connection state is shown by switching their
    // visibility.
    row("imgOff", {169, 40, 17, 17});
    row("imgOn", {169, 40, 17, 17});
    row("btnOpen", {199, 15, 107, 57}, 19, true);
    row("btnClose", {13, 14, 115, 57}, 19, true);
    row("btn3", {138, 56, 23, 22});
    // A pixel height without bold still checks the weight: the font must not be bold here.
    row("cbb1", {87, 20, 145, 24}, 16);
    row("seID", {87, 48, 57, 22});
    row("seDamping", {87, 75, 75, 22});
    row("seUploadInterval", {87, 101, 75, 22});
    row("btnSet", {206, 85, 91, 41}, 19, true);
    row("chkTmrRead", {6, 21, 83, 17});
    row("seReadInterval", {88, 18, 75, 22});
    row("rg1", {8, 40, 281, 41});
    row("btnRead", {176, 88, 137, 41}, 19, true);
    row("btnClearChart", {7, 1, 81, 25});
    row("chkHexRx", {8, 8, 73, 17});
    row("btnSave", {8, 32, 73, 25});
    row("btnClear", {8, 72, 73, 25});
}

void TestConsole::designPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    Console c(false);
    auto *w = c.form->findChild<QWidget *>(name);
    QVERIFY(w);
    // geometry() is relative to the parent widget, so equal or overlapping numbers in the table do
    // not mean that two controls overlap in the window.
    QCOMPARE(w->geometry(), place);
    if (pixels) {
        QCOMPARE(w->font().pixelSize(), pixels);
        QCOMPARE(w->font().bold(), bold);
    }
}

// Widening by 200 and heightening by 100 must go wholly to the chart, with the log taking the
// extra width. The other panels measured here keep their design size.
void TestConsole::resizeKeepsFixedRegions()
{
    Console c(false);
    QCOMPARE(c.w("Panel1")->height(), 81);
    QCOMPARE(c.w("PageControl1")->width(), 328);
    QCOMPARE(c.w("pnl1")->height(), 115);
    QCOMPARE(c.w("StatusBar1")->height(), 19);
    const QSize chart = c.w("chtLineChart")->size();
    const int logWidth = c.w("edtInfo")->width();
    c.form->resize(c.form->width() + 200, c.form->height() + 100);
    // A resize may reach the layout only once events are processed, so the first check polls. When
    // it holds the layout has run, and the checks after it can compare directly.
    QTRY_COMPARE(c.w("chtLineChart")->width(), chart.width() + 200);
    QCOMPARE(c.w("chtLineChart")->height(), chart.height() + 100);
    QCOMPARE(c.w("edtInfo")->width(), logWidth + 200);
    QCOMPARE(c.w("pnl1")->height(), 115);
    QCOMPARE(c.w("Panel1")->height(), 81);
    QCOMPARE(c.w("pnl3")->width(), 56);
    QCOMPARE(c.w("PageControl1")->width(), 328);
}

void TestConsole::clock_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("separator"); // the locale's time separator
    // clang-format off
    QTest::newRow("C") << "C" << ":";
    // Finnish is the row that tells the locale's separator from a fixed colon; the other two
    // expect a colon anyway.
    QTest::newRow("Finnish") << "fi_FI" << ".";
    QTest::newRow("German") << "de_DE" << ":";
    // clang-format on
}

void TestConsole::clock()
{
    QFETCH(QString, locale);
    QFETCH(QString, separator);
    const QLocale saved;
    // The default locale is changed before the form is made, and the guard is declared before it
    // as well. Locals are destroyed in reverse order, so the form is gone by the time the old
    // locale returns.
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
    Console c(false);
    QCOMPARE(c.panel(3), QString()); // empty until the first tick
    QTRY_VERIFY_WITH_TIMEOUT(!c.panel(3).isEmpty(), 2000);
    // Unescaped, the Finnish dot would match any character and a colon would pass. Escaped, the
    // pattern takes 13.45.10 and rejects 13:45:10.
    const QString sep = QRegularExpression::escape(separator);
    // arg() replaces every %1, so one call fills in both separators of the time.
    const QRegularExpression pattern(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d%1\d\d%1\d\d$)").arg(sep));
    QVERIFY2(pattern.match(c.panel(3)).hasMatch(), qPrintable(c.panel(3)));
}

// One button opens and closes, and its caption tells which comes next. Besides the controls,
// WriteBytes is tried in both states: it succeeds with the byte reaching the peer, then returns
// false once closed.
void TestConsole::openAndClose()
{
    Console c;
    c.open();
    QCOMPARE(c.form->btnOpen->text(), QStringLiteral("关闭串口"));
    QVERIFY(c.form->btnSet->isEnabled());
    QVERIFY(c.form->btnRead->isEnabled());
    QVERIFY(c.form->imgOn->isVisible());
    QVERIFY(c.form->Comm1->WriteBytes("x", 1));
    QCOMPARE(c.sent(1), QByteArray("x"));

    c.click("btnOpen");
    QVERIFY(!c.form->PortOpen);
    QCOMPARE(c.form->btnOpen->text(), QStringLiteral("打开串口"));
    QVERIFY(!c.form->btnSet->isEnabled());
    QVERIFY(!c.form->imgOn->isVisible());
    QVERIFY(c.form->imgOff->isVisible());
    QVERIFY(!c.form->Comm1->WriteBytes("x", 1));
    QVERIFY(c.prompts.messages.isEmpty());
}

void TestConsole::openFailures()
{
    Console c;
    // Held by someone else.
    TComm other;
    other.CommName = c.peer->portPath();
    other.OpenPort();
    c.click("btnOpen");
    QVERIFY(!c.form->PortOpen);
    QCOMPARE(c.prompts.messages, QStringList{QStringLiteral("串口打开失败")});
    // The caption has to stay as it was, because it decides what the next click does; changed
    // after a failure, the button would try to close a port that never opened.
    QCOMPARE(c.form->btnOpen->text(), QStringLiteral("打开串口"));
    QVERIFY(!c.form->btnRead->isEnabled());
    other.ClosePort();

    // In the list, but gone since.
    const QString path = c.peer->portPath();
    // Closing the peer takes the port away while the combo box still lists its path. The second
    // message brings the count to 2, and the failure must leave the chosen entry alone.
    c.peer->close();
    c.click("btnOpen");
    QVERIFY(!c.form->PortOpen);
    QCOMPARE(c.prompts.messages.size(), 2);
    QCOMPARE(c.form->cbbCom->currentText(), path);
}

void TestConsole::baudRate_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("baud");
    // clang-format off
    QTest::newRow("none chosen") << -1 << 9600;
    QTest::newRow("4800") << 0 << 4800;
    QTest::newRow("115200") << 5 << 115200;
    // Item 6 is the last of the seven and has no text, so it falls back to 9600 just as index -1
    // does.
    QTest::newRow("the empty item") << 6 << 9600;
    // clang-format on
}

void TestConsole::baudRate()
{
    QFETCH(int, item);
    QFETCH(int, baud);
    Console c;
    // The rate is picked before opening, since the test expects the open to carry the choice over
    // to Comm1.
    c.form->cbbBaud->setCurrentIndex(item);
    c.open();
    QCOMPARE(c.form->Comm1->BaudRate, baud);
}

// A refresh rebuilds the list and selects its first entry, but must not touch the open port: the
// write still works, and the button still closes instead of opening the newly selected entry.
void TestConsole::refreshWhileOpen()
{
    Console c;
    c.open();
    c.click("btn4");
    QCOMPARE(c.form->cbbCom->currentIndex(), 0);
    QVERIFY(c.form->PortOpen);
    QVERIFY(c.form->Comm1->WriteBytes("y", 1));
    c.click("btnOpen"); // the caption decides: this closes
    QVERIFY(!c.form->PortOpen);
}

void TestConsole::exitClosesPort()
{
    Console c;
    c.open();
    // The exit button hides the window without destroying the form, which is why its members can
    // still be read below.
    c.click("btnClose");
    QVERIFY(!c.form->isVisible());
    QVERIFY(!c.form->PortOpen);
    QVERIFY(!c.form->Comm1->WriteBytes("x", 1));
}

void TestConsole::logLines_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("tx");
    QTest::addColumn<QByteArray>("rx");
    QTest::addColumn<QString>("rxLine");
    // The two characters before CR LF are the low byte, in hex, of the sum of all bytes before
    // them: *RFV01056.78 adds up to 0x2B1 and gives B1. The request follows the same rule: $!DO01
    // adds up to 0x139 and gives 39.
    const QByteArray frame = MakeReply("RFV", "01", "056.78");
    // clang-format off
    QTest::newRow("hex") << true << " TX: 24 21 44 4F 30 31 33 39 0D 0A " << frame
                         << "  " + QString::fromLatin1(Hex(frame)) + " ";
    // Text mode leaves out the last two bytes, here CR LF. Hex mode shows all of them, so the ten
    // bytes of the request become eight characters.
    QTest::newRow("text") << false << " TX: $!DO0139" << frame << "  *RFV01056.78B1";
    // The cut is made by count, not by looking for CR LF: of the 21 bytes (2 + 16 + 3) the last
    // two, "yz", go, while the frame's own CR LF and the "x" remain.
    QTest::newRow("text, strays kept, last two bytes dropped")
        << false << " TX: $!DO0139" << "ab" + frame + "xyz" << "  ab*RFV01056.78B1\r\nx";
    // clang-format on
}

void TestConsole::logLines()
{
    QFETCH(bool, hex);
    QFETCH(QString, tx);
    QFETCH(QByteArray, rx);
    QFETCH(QString, rxLine);
    Console c(false);
    c.form->chkHexRx->setChecked(hex);
    // Puts the ten request bytes where LogTx finds them; LogTx itself is told only whether to
    // write hex or text.
    level::BuildRequest("read", 1, 1, 0);
    c.form->LogTx(c.form->chkHexRx->isChecked());
    c.receive(rx);
    // The rows give the raw characters. In the log CR and LF appear as a middle dot (0xB7), as
    // real breaks would split the entry into several lines.
    const QString expectedRx = QString(rxLine).replace("\r", QChar(0xB7)).replace("\n", QChar(0xB7));
    QCOMPARE(c.logLines(), (QStringList{tx, expectedRx}));
}

void TestConsole::logTextModeKeepsOneLine()
{
    Console c(false);
    c.form->chkHexRx->setChecked(false);
    // GBK text, control codes and a lone lead byte: one line, every byte shown.
    const QByteArray frame = MakeReply("SID", "01", "\xC4\xE3\xBA\xC3\r\n");
    // The explicit length 2 is needed because a plain literal would end at the zero byte. The
    // closing CR LF is what text mode drops, so the lone 0xC4 becomes the last byte shown.
    c.receive(QByteArray("\x00\x1B", 2) + frame + "\xC4" + "\r\n");
    QCOMPARE(c.form->edtInfo->document()->blockCount(), 2); // the line and the empty one after it
    const QString line = c.logLines().value(0);
    // The two leading dots stand for 0x00 and 0x1B and the two after the Chinese text for CR LF
    // inside the data; a valid GBK pair such as C4 E3 is shown as one character.
    QVERIFY2(line.startsWith(QStringLiteral("  ··*SID01你好··")), qPrintable(line));
    QVERIFY2(line.endsWith(QStringLiteral("·")), qPrintable(line));
}

void TestConsole::logTimes()
{
    Console c(false);
    auto *log = c.form->edtInfo;
    level::BuildRequest("read", 1, 1, 0);
    c.form->LogTx(true);
    QCOMPARE(c.logLines(), QStringList{" TX: 24 21 44 4F 30 31 33 39 0D 0A "}); // off at start

    // The log's own context menu offers the switch; a click on it ticks it.
    std::optional<QStringList> offered;
    // Must be armed before the event is sent: the menu runs its own event loop inside sendEvent,
    // and code placed after that call would come too late to click.
    QTimer::singleShot(100, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QStringList texts;
        QAction *time = nullptr;
        for (QAction *a : menu->actions()) {
            texts << a->text();
            if (a->text() == QStringLiteral("显示时间"))
                time = a;
        }
        offered = texts;
        // Both branches end the menu. Left open, it would keep sendEvent from returning and the
        // test would hang.
        if (time && !time->isChecked())
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(time).center());
        else
            menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 20), log->viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(log->viewport(), &menuEvent);
    QVERIFY(offered.has_value());
    // More than two entries means that the switch was added to the log's usual menu and did not
    // replace it.
    QVERIFY2(offered->contains(QStringLiteral("显示时间")) && offered->size() > 2, qPrintable(offered->join('|')));
    QVERIFY(log->ShowTimeAction()->isChecked());

    // The two clock readings enclose both log calls, so a time printed in the lines has to fall
    // between them.
    const QTime before = QTime::currentTime();
    c.form->LogTx(true);
    c.receive(MakeReply("RFV", "01", "056.78"));
    const QTime after = QTime::currentTime();
    const QStringList lines = c.logLines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral(" TX: 24 21 44 4F 30 31 33 39 0D 0A ")); // lines before it stay
    // A request keeps its " TX: " prefix and a reply its two spaces; the time goes in front of
    // either with nothing added between.
    static const QRegularExpression timed(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)( TX: 24 | {2}2A 52 )"));
    for (const QString &line : {lines[1], lines[2]}) {
        const QRegularExpressionMatch m = timed.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const QTime at = QTime::fromString(m.captured(1), QStringLiteral("hh:mm:ss.zzz"));
        QVERIFY2(at >= before.addMSecs(-1) && at <= after, qPrintable(line)); // unless the test spans midnight
    }
    // The time is part of the line: in its colour, and in the saved RTF.
    QCOMPARE(log->document()->findBlockByNumber(1).begin().fragment().text(), lines[1]);
    // The time hh:mm:ss.zzz takes 12 characters, which is all that is looked for in the RTF.
    QVERIFY(LogToRtf(log).contains(lines[2].left(12).toLatin1()));

    log->ShowTimeAction()->trigger(); // off again
    c.form->LogTx(true);
    QCOMPARE(c.logLines().last(), QStringLiteral(" TX: 24 21 44 4F 30 31 33 39 0D 0A "));
}

void TestConsole::logColoursAndCounters()
{
    Console c(false);
    level::BuildRequest("read", 1, 1, 0);
    // Filled by hand, so that the checks after LogTx can tell readouts that were emptied from ones
    // that never held a text.
    c.form->lblID->setText("01");
    c.form->lblValue->setText("56.78 %");
    c.form->lblCmd->setText("000005");
    c.form->LogTx(true);
    QCOMPARE(c.form->lblID->text(), QString());
    QCOMPARE(c.form->lblValue->text(), QString());
    QCOMPARE(c.form->lblCmd->text(), QString());
    // Both frames arrive in one block, yet each is counted and logged by itself: one request and
    // two replies make three lines.
    c.receive(MakeReply("RFV", "01", "056.78") + MakeReply("RFV", "01", "011.00")); // two frames: two lines
    QCOMPARE(c.panel(1), QStringLiteral("txCount: 1"));
    QCOMPARE(c.panel(2), QStringLiteral("rxCount: 2"));
    QCOMPARE(c.logLines().size(), 3);

    const QTextDocument *doc = c.form->edtInfo->document();
    // In line order: blue for the request, green for the two replies. saveRtf looks for the same
    // two colours in the file.
    const QColor colours[] = {QColor(0, 0, 255), QColor(0, 128, 0), QColor(0, 128, 0)};
    for (int i = 0; i < 3; ++i) {
        const QTextBlock b = doc->findBlockByNumber(i);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QCOMPARE(it.fragment().charFormat().foreground().color(), colours[i]);
            QCOMPARE(it.fragment().charFormat().fontPointSize(), 12.0);
        }
        QCOMPARE(b.begin().fragment().text(), b.text()); // the whole line, prefix included
    }
    // The new line is left selected.
    QCOMPARE(c.form->edtInfo->textCursor().selectedText(), c.logLines().last());

    // Clearing the log also sets both counters and their panels back to 0, unlike the automatic
    // clearing in logClearsAbove2000Lines.
    c.click("btnClear");
    QCOMPARE(c.form->edtInfo->toPlainText(), QString());
    QCOMPARE(c.panel(1), QStringLiteral("txCount: 0"));
    QCOMPARE(c.panel(2), QStringLiteral("rxCount: 0"));
    QCOMPARE(c.form->TxCount, 0);
}

// What the window shows of a control, as painted: its place in the
// window's backing store.
static QImage OnScreen(const QWidget *w)
{
    // Lets outstanding paint events run first, or the grab could show the state before the last
    // change.
    QCoreApplication::processEvents();
    QWidget *window = w->window();
    // grabWindow takes window coordinates, so the control's own origin has to be mapped through
    // its parents.
    const QPoint at = w->mapTo(window, QPoint(0, 0));
    return window->screen()->grabWindow(window->winId(), at.x(), at.y(), w->width(), w->height()).toImage();
}

// Lines appended repaint only what changed (without the focus the old
// line's selection is not drawn, so it is not repainted): what the log
// shows is still what a paint of the whole log would show, with the focus
// and without.
void TestConsole::logOnScreen()
{
    Console c(false);
    c.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    level::BuildRequest("read", 1, 1, 0);
    // The button comes first and the log second, giving one full pass without the log's focus and
    // one with it.
    for (QWidget *focus : {static_cast<QWidget *>(c.form->btnClear), static_cast<QWidget *>(c.form->edtInfo)}) {
        focus->setFocus();
        QTRY_VERIFY(focus->hasFocus());
        for (int i = 0; i < 12; ++i) { // more than the log shows: it scrolls
            // Alternates hex and text so that neighbouring lines differ in length; pixels left
            // over from a longer line would then show up in the comparison.
            c.form->LogTx(i % 2 == 0);
            c.receive(MakeReply("RFV", "01", QByteArray::number(10 + i) + ".000"));
            QWidget *view = c.form->edtInfo->viewport();
            // The left side is what partial repaints have left on the screen, the right side a
            // fresh rendering of the whole view. Any difference is an area that was not repainted.
            QCOMPARE(OnScreen(view), view->grab().toImage());
        }
    }
}

// A request empties the readouts at once; on the screen the blank waits for
// the reply a while, and shows when none comes, also while requests go on
// more often than that.
void TestConsole::readoutsBlankOnScreenWithoutReply()
{
    Console c(false);
    QLabel *readouts[] = {c.form->lblID, c.form->lblValue, c.form->lblCmd};
    c.form->lblID->setText("01");
    c.form->lblValue->setText("56.78 %");
    c.form->lblCmd->setText("000005");
    QList<QImage> filled;
    // Pictures of the filled readouts, kept to prove at the end that the screen really changed.
    for (QLabel *r : readouts)
        filled << OnScreen(r);
    level::BuildRequest("read", 1, 1, 0);
    QTimer requests;
    // Three requests fall within one hold. If each of them started the wait afresh, it would never
    // run out and the old values would stay on the screen.
    requests.setInterval(ReadoutHold::HoldMs / 3);
    connect(&requests, &QTimer::timeout, c.form.get(), [&] { c.form->LogTx(true); });
    c.form->LogTx(true);
    requests.start();
    QTest::qWait(3 * ReadoutHold::HoldMs); // long past the hold, requests going on
    // What the screen shows now is what a paint of the emptied readouts
    // shows, not the values they had.
    QList<QImage> shown;
    for (QLabel *r : readouts)
        shown << OnScreen(r);
    // Requests must stop before the repaint below, since another LogTx could start a new hold
    // while the reference pictures are taken.
    requests.stop();
    // Paints the emptied labels at once, which turns the screen into the reference for the
    // pictures taken earlier.
    c.form->repaint();
    for (int i = 0; i < 3; ++i) {
        QVERIFY(readouts[i]->text().isEmpty());
        QVERIFY(OnScreen(readouts[i]) != filled[i]);
        QCOMPARE(shown[i], OnScreen(readouts[i]));
    }
}

// The counters go from 2147483647 to 1, neither negative nor to 0. RxCount starts one lower, so
// its first reply shows the largest value still being displayed and its second shows the step to
// 1.
void TestConsole::counterWraps()
{
    Console c(false);
    c.form->TxCount = std::numeric_limits<qint32>::max();
    c.form->RxCount = std::numeric_limits<qint32>::max() - 1;
    level::CmdLength = 10;
    c.form->LogTx(true);
    const QByteArray frame = MakeReply("RFV", "01", "056.78");
    c.receive(frame);
    QCOMPARE(c.panel(1), QStringLiteral("txCount: 1"));
    QCOMPARE(c.panel(2), QStringLiteral("rxCount: 2147483647"));
    c.receive(frame);
    QCOMPARE(c.panel(2), QStringLiteral("rxCount: 1"));
}

void TestConsole::logClearsAbove2000Lines()
{
    Console c(false);
    // Empties the buffer, so the text line at the end does not depend on a request left by an
    // earlier test.
    level::ClearCmdBuffer();
    level::CmdLength = 10;
    // The limit is tested before a line is added. The 2001st call finds 2000 lines, which is not
    // above the limit, and adds its own; the 2002nd finds 2001, clears the log and leaves just its
    // own line.
    for (int i = 0; i < 2001; ++i)
        c.form->LogTx(true);
    QCOMPARE(c.form->LogLineCount(), 2001); // 2000 lines take a 2001st
    c.form->LogTx(false);
    QCOMPARE(c.form->LogLineCount(), 1); // the next clears first
    // Of the ten bytes the last two are dropped in text mode, and the other eight show as dots.
    QCOMPARE(c.logLines(), QStringList{QStringLiteral(" TX: ") + QString(8, QChar(0xB7))});
    QCOMPARE(c.form->TxCount, 2002); // counters go on
    QCOMPARE(c.panel(1), QStringLiteral("txCount: 2002"));
}

void TestConsole::deleteKey_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<bool>("clears");
    // In a field that edits text Delete edits the field alone; elsewhere it
    // clears the log, whatever modifier is held.
    // clang-format off
    QTest::newRow("seID") << "seID" << Qt::KeyboardModifiers() << false;
    QTest::newRow("seID, Shift") << "seID" << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    QTest::newRow("seReadInterval, Ctrl") << "seReadInterval" << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    QTest::newRow("cbb1") << "cbb1" << Qt::KeyboardModifiers() << false;
    QTest::newRow("log") << "edtInfo" << Qt::KeyboardModifiers() << true;
    QTest::newRow("check box") << "chkHexRx" << Qt::KeyboardModifiers() << true;
    QTest::newRow("button, Shift") << "btnSave" << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::newRow("button, Ctrl") << "btnClear" << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    // clang-format on
}

void TestConsole::deleteKey()
{
    QFETCH(QString, focus);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(bool, clears);
    Console c(false);
    // Keyboard focus is given only within an active window, so the focus check below depends on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    // One request in the log sets the counter to 1, so the panel tells a clear (0) from a key that
    // left the log alone (1).
    level::CmdLength = 10;
    c.form->LogTx(true);
    auto *target = c.w(focus.toLatin1().constData());
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    // Null for targets without a line edit, such as the buttons; the checks on the field's own
    // text are then skipped.
    auto *edit = target->findChild<QLineEdit *>();
    if (auto *se = qobject_cast<TSpinEdit *>(target))
        se->setText("12");
    // Delete removes the character after the cursor. From the start "12" becomes "2"; with the
    // cursor at the end nothing would change and the check below would fail.
    if (edit)
        edit->setCursorPosition(0);
    const QString before = edit ? edit->text() : QString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, mods);
    QCOMPARE(c.form->edtInfo->toPlainText().isEmpty(), clears);
    QCOMPARE(c.panel(1), clears ? QStringLiteral("txCount: 0") : QStringLiteral("txCount: 1"));
    // With Shift or Ctrl, Delete can mean cut or delete a word, so the resulting text is compared
    // for the plain key alone.
    if (edit && mods == Qt::NoModifier)
        QCOMPARE(edit->text(), before.mid(1)); // the field deleted its character
    // Other keys leave the log alone.
    c.form->LogTx(true);
    const int lines = int(c.logLines().size());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QCOMPARE(int(c.logLines().size()), lines);
}

void TestConsole::typedTextThenLine()
{
    Console c(false);
    level::CmdLength = 10;
    c.form->LogTx(true);
    QTextCursor cur(c.form->edtInfo->document());
    cur.movePosition(QTextCursor::End);
    // A logged line ends with a break, so this text lands in the empty block after it and has no
    // break of its own. The next request must start a new line, not continue this one, and must
    // select and colour itself alone.
    cur.insertText("typed"); // behind the last line break
    c.form->LogTx(false);
    const QStringList lines = c.logLines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], QStringLiteral("typed"));
    QCOMPARE(c.form->edtInfo->textCursor().selectedText(), lines[2]);
    const QTextBlock added = c.form->edtInfo->document()->findBlockByNumber(2);
    QCOMPARE(added.begin().fragment().text(), lines[2]);
    QCOMPARE(added.begin().fragment().charFormat().foreground().color(), QColor(0, 0, 255));
}

void TestConsole::saveRtf()
{
    Console c(false);
    QTemporaryDir dir;
    // The first request and reply are logged as text and the second reply as hex, so the file has
    // to carry both forms; changing the check box leaves the lines already written as they are.
    c.form->chkHexRx->setChecked(false);
    level::BuildRequest("read", 1, 1, 0);
    c.form->LogTx(false);
    // A device may send RTF's own characters: they must stay text.
    c.receive(MakeReply("SID", "01", "{\\}\xC4\xE3x") + "\r\n");
    c.form->chkHexRx->setChecked(true);
    c.receive(MakeReply("RFV", "01", "056.78"));
    // The HTML covers text and formats, so comparing it after the save shows that writing the file
    // changed neither.
    const QString before = c.form->edtInfo->document()->toHtml();

    c.prompts.saveAs = dir.filePath("log.any"); // any extension: still RTF
    c.click("btnSave");
    QCOMPARE(c.prompts.messages, QStringList{QStringLiteral("保存完毕")});
    QCOMPARE(c.form->edtInfo->document()->toHtml(), before);
    QFile f(*c.prompts.saveAs);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray rtf = f.readAll();
    QVERIFY(rtf.startsWith("{\\rtf1"));
    QVERIFY(rtf.contains("\\red0\\green0\\blue255;"));
    QVERIFY(rtf.contains("\\red0\\green128\\blue0;"));
    // RTF gives font sizes in half points, so the log's 12 points appear as 24.
    QVERIFY(rtf.contains("\\fs24 "));
    // Groups must balance or a reader loses its place. Escaped braces are plain text from the
    // device, so they are taken off each count before the two are compared.
    QCOMPARE(rtf.count('{') - rtf.count("\\{"), rtf.count('}') - rtf.count("\\}"));

    // A real RTF reader sees every line.
    QProcess unrtf;
    unrtf.start("unrtf", {"--html", *c.prompts.saveAs});
    QVERIFY2(unrtf.waitForFinished(10000), "unrtf missing: scripts/setup installs it");
    QString text = QString::fromUtf8(unrtf.readAllStandardOutput());
    static const QRegularExpression entity(QStringLiteral("&#(\\d+);"));
    // Characters written as numeric entities are turned back before searching, for example
    // &#20320; into 你. A pass replaces all copies of the entity it found, so the loop ends when
    // none are left.
    for (auto m = entity.match(text); m.hasMatch(); m = entity.match(text))
        text.replace(m.captured(0), QChar(m.captured(1).toInt()));
    text.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QString());
    QVERIFY2(text.contains(" TX: $!DO0139"), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("*SID01{\\}你x")), qPrintable(text));
    QVERIFY2(text.contains("2A 52 46 56 30 31 30 35 36 2E 37 38 42 31 0D 0A"), qPrintable(text));

    // Cancelled: nothing at all.
    c.prompts.saveAs.reset();
    c.click("btnSave");
    QCOMPARE(c.prompts.messages.size(), 1);

    // An empty log saves too.
    c.click("btnClear");
    c.prompts.saveAs = dir.filePath("empty");
    c.click("btnSave");
    QCOMPARE(c.prompts.messages.size(), 2);
    QFile e(*c.prompts.saveAs);
    QVERIFY(e.open(QIODevice::ReadOnly));
    QVERIFY(e.readAll().startsWith("{\\rtf1"));
}

void TestConsole::saveFailures_data()
{
    QTest::addColumn<QString>("target"); // relative to a fresh folder
    // clang-format off
    QTest::newRow("a folder") << "folder";
    QTest::newRow("no such folder") << "missing/log.txt";
    // clang-format on
}

void TestConsole::saveFailures()
{
    QFETCH(QString, target);
    Console c(false);
    QTemporaryDir dir;
    // Makes the first row's target an existing directory, which cannot be opened as a file; the
    // second row's parent folder is left out on purpose.
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    level::CmdLength = 10;
    c.form->LogTx(true);
    const QString before = c.form->edtInfo->document()->toHtml();
    c.prompts.saveAs = dir.filePath(target);
    c.click("btnSave");
    // A failed save reports through failures, not through the ordinary message box. The text must
    // name the chosen path and end with a full stop.
    QCOMPARE(c.prompts.messages, QStringList());
    QCOMPARE(c.prompts.failures.size(), 1);
    QVERIFY2(c.prompts.failures[0].contains(*c.prompts.saveAs) && c.prompts.failures[0].endsWith('.'),
             qPrintable(c.prompts.failures[0]));
    QCOMPARE(c.form->edtInfo->document()->toHtml(), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList()); // no partial file left
}

void TestConsole::help()
{
    Console c(false);
    auto *h = c.help.get();
    QVERIFY(!h->isVisible());
    QCOMPARE(h->windowTitle(), QStringLiteral("帮助"));
    c.click("btn3");
    QVERIFY(h->isVisible());
    QCOMPARE(h->edt1->toPlainText().split('\n'), HelpLines());
    QCOMPARE(HelpLines().size(), 13);
    QCOMPARE(h->edt1->document()->blockCount(), 13);
    QVERIFY(h->edt1->isReadOnly());
    QCOMPARE(h->edt1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(h->edt1->lineWrapMode(), QTextEdit::WidgetWidth);

    // Typing changes nothing.
    h->edt1->setFocus();
    // The box is read-only, so the keys reach it but the text must stay equal to HelpLines().
    QTest::keyClicks(h->edt1, "abc");
    QCOMPARE(h->edt1->toPlainText().split('\n'), HelpLines());

    // Closing hides; the next show keeps place and size; one window only.
    h->move(40, 30);
    h->resize(400, 300);
    const QRect place = h->geometry();
    h->close();
    QVERIFY(!h->isVisible());
    c.click("btn3");
    // The second click meets a window that is already visible and must neither move nor resize it.
    c.click("btn3");
    QVERIFY(h->isVisible());
    QCOMPARE(h->geometry(), place);
    QCOMPARE(c.form->findChildren<ThelpForm *>().size() + 0, 0); // not a child of the main window
    QVERIFY(helpForm == h);

    // Narrow: the text wraps, and the scroll bar reaches its end.
    h->resize(200, 120);
    // Gives the layout time to wrap the text at the new width before the scroll range is read.
    QTest::qWait(20);
    QVERIFY(h->edt1->verticalScrollBar()->maximum() > 0);
}

void TestConsole::spinEdit()
{
    Console c(false);
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    auto *damping = c.w<TSpinEdit>("seDamping");
    auto *edit = damping->findChild<QLineEdit *>();
    damping->setFocus();
    edit->selectAll();
    // The letters are refused, and 1, 2 and the minus fill the three places, so the later 3, dot
    // and 4 no longer fit.
    QTest::keyClicks(damping, "a1b2-3.4"); // letters are not typed; at most 3 characters
    QCOMPARE(damping->text(), QStringLiteral("12-"));
    QCOMPARE(damping->Value(), 0); // "12-" is no integer: the minimum

    struct Case {
        const char *text;
        int value;
    };
    // Value() falls back to 0 when the text is empty, no integer or too large for one. It does not
    // clamp: -3 is below the minimum and still comes back as -3.
    for (const Case k :
         {Case{"7", 7}, Case{"+5", 5}, Case{"", 0}, Case{"-", 0}, Case{"99999999999", 0}, Case{"-3", -3}}) {
        // Text set from code passes the typing filter and the length limit, which is how eleven
        // digits get into a three-character field.
        damping->setText(QString::fromLatin1(k.text));
        QCOMPARE(damping->Value(), k.value);
        QCOMPARE(damping->text(), QString::fromLatin1(k.text)); // reading never changes the text
    }

    // Pasted text is not filtered.
    QGuiApplication::clipboard()->setText("abcdef");
    edit->selectAll();
    QTest::keyClick(damping, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(damping->text(), QStringLiteral("abcdef"));

    // Leaving the field pulls a number into range; a non-number stays.
    auto *id = c.w<TSpinEdit>("seID");
    // Range checking happens on losing focus, so the field is entered and left each time: 150 is
    // pulled down to 99 and -7 up to 0.
    id->setText("150");
    id->setFocus();
    damping->setFocus();
    QCOMPARE(id->text(), QStringLiteral("99"));
    id->setFocus();
    id->setText("-7");
    damping->setFocus();
    QCOMPARE(id->text(), QStringLiteral("0"));
    damping->setFocus();
    c.w<TSpinEdit>("seUploadInterval")->setFocus();
    // The pasted letters from above are still in the field. With no number to pull into range,
    // leaving it changes nothing.
    QCOMPARE(damping->text(), QStringLiteral("abcdef"));

    // Arrows and Up/Down step within range.
    damping->setText("9");
    damping->setFocus();
    QTest::keyClick(damping, Qt::Key_Up);
    QCOMPARE(damping->Value(), 9);
    QTest::keyClick(damping, Qt::Key_Down);
    QCOMPARE(damping->Value(), 8);
    auto *period = c.w<TSpinEdit>("seReadInterval");
    period->setFocus();
    QTest::keyClick(period, Qt::Key_Up);
    // The step of 100 takes the initial 1000 to 1100. The limit of three characters binds typing
    // and not stepping.
    QCOMPARE(period->text(), QStringLiteral("1100")); // past the typed limit of 3 characters
    // 100 is the lower limit, so another step down has no effect.
    period->setText("100");
    QTest::keyClick(period, Qt::Key_Down);
    QCOMPARE(period->Value(), 100);
}

void TestConsole::errorReportDoesNotStack()
{
    Console c(false);
    int nested = 0;
    // Runs while a failure box is open. It runs again for the later box, where nested is no longer
    // 0; without that test two more failures would be counted and panel 4 would not end up empty.
    c.prompts.duringBox = [&] {
        // Failures while the box is open are counted, not stacked, even
        // the operator's own.
        if (nested++ == 0) {
            Guarded([] { throw std::runtime_error("second"); });
            Guarded([] { throw std::runtime_error("third"); }, true);
        }
    };
    Guarded([] { throw std::runtime_error("first"); });
    // A single box was shown, and the report added the full stop to the exception's text.
    QCOMPARE(c.prompts.failures, QStringList{QStringLiteral("first.")});
    QCOMPARE(c.panel(4), QStringLiteral("2 次"));
    // The panel counts the failures held back, and its tooltip carries the text of the latest.
    QVERIFY2(c.form->StatusPanels[4]->toolTip().contains("third."), qPrintable(c.form->StatusPanels[4]->toolTip()));
    // Right after a box a reply's failure is counted too; the operator's own
    // action gets its box at once, and it tells what was held.
    Guarded([] { throw std::runtime_error("fourth"); });
    QCOMPARE(c.prompts.failures.size(), 1);
    Guarded([] { throw std::runtime_error("later"); }, true);
    QCOMPARE(c.prompts.failures.size(), 2);
    // Three were held since the first box: second, third and fourth. Reporting them here clears
    // the count, so the panel is empty again.
    QCOMPARE(c.prompts.failures[1], QStringLiteral("later.\n\n上次提示后又发生 3 次，未逐一弹框。"));
    QCOMPARE(c.panel(4), QString());
}

void TestConsole::windowFitsOnAnyStack()
{
    // Windows are made on the stack (benchmarks, the screenshot driver), and
    // Windows gives its main thread 1 MB: the day of history lives elsewhere.
    QVERIFY2(sizeof(TForm2) < 64 * 1024, qPrintable(QString::number(sizeof(TForm2))));
    TForm2 form;
    // The form is made directly on this function's stack, and its history must have full size from
    // the start, one more than MaxHistoryPoints.
    QCOMPARE(form.LevelHistory.size(), size_t(TForm2::MaxHistoryPoints + 1));
}

void TestConsole::fontSubstitutesOnlyWhereFacesLack()
{
    // Linux lacks the design's faces and gets stand-ins (initTestCase put
    // them in); Windows has both, and a stand-in there would shadow them.
    for (const QString &face : {QStringLiteral("MS Sans Serif"), QStringLiteral("宋体")}) {
#ifdef Q_OS_WIN
        QVERIFY2(QFont::substitutes(face).isEmpty(), qPrintable(QFont::substitutes(face).join(", ")));
#else
        if (!QFontDatabase::families().contains(face, Qt::CaseInsensitive))
            QVERIFY2(!QFont::substitutes(face).isEmpty(), qPrintable(face));
#endif
    }
}

// Supplies main() with a QApplication and runs the slots. The class is declared in this .cpp file,
// so its moc output has to be included after it.
QTEST_MAIN(TestConsole)
#include "tst_console.moc"
