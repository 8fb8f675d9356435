// Requests, replies, the level display and the history chart, end to end
// through a real pseudo-terminal where the bytes on the line matter.
#include "console_fixture.h"
#include "locale_mark.h"
#include "sim.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSlider>

// Each test builds its own Console, so fields, counters and history start fresh. Tests that look
// at outgoing bytes read them with c.sent; those about display and history mostly hand a chunk
// straight to c.receive.
class TestRequests : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so each window is built with the substitutes in place, and
    // settingEcho measures its text widths with them.
    void initTestCase() { InstallFontSubstitutes(); }
    // QtTest pairs a test with its rows by the _data suffix; rename both together or the rows are
    // no longer found.
    void requestFrames_data();
    void requestFrames();
    void idCheck();
    void idCheckAtTicks();
    void idMessageDoesNotStack();
    void typedIdKeptWhileFocusIsAway_data();
    void typedIdKeptWhileFocusIsAway();
    void typedSettingName();
    void periodicReading();
    void haltedByCheckBox();
    void portClosedDuringReading();
    void replies_data();
    void replies();
    void chunkLimits();
    void cfvErrorChunk();
    void chartAxes();
    void historyLimit();
    void endToEnd();
    void settingEcho_data();
    void settingEcho();
    void echoWaitOutlivesARead();
};

// A request has ten bytes: $!, a two-character code, two digits, a two-digit hexadecimal checksum,
// CR and LF. The checksum is the low byte of the sum of the first six bytes. For ID01 that is
// 24+21+49+44+30+31 = 133 in hexadecimal, so "33" is sent.
void TestRequests::requestFrames_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("item"); // cbb1 for set, rg1 for read
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("damping");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QByteArray>("hex");
    // clang-format off
    QTest::newRow("set ID, defaults") << "btnSet" << 0 << "1" << "1" << "0" << QByteArray("24 21 49 44 30 31 33 33 0D 0A");
    // Damping puts its value inside the code, Z1, and leaves the two digits to the ID.
    QTest::newRow("set damping 1") << "btnSet" << 1 << "1" << "1" << "0" << QByteArray("24 21 5A 31 30 31 33 31 0D 0A");
    QTest::newRow("set upload 0") << "btnSet" << 2 << "1" << "1" << "0" << QByteArray("24 21 53 54 30 30 34 43 0D 0A");
    // The two digits are the interval here, so ID 12 appears nowhere in the frame. The sum is 151
    // hexadecimal, which gives "51".
    QTest::newRow("upload carries the interval") << "btnSet" << 2 << "12" << "1" << "5"
                                                 << QByteArray("24 21 53 54 30 35 35 31 0D 0A");
    QTest::newRow("damping 9, ID 42") << "btnSet" << 1 << "42" << "9" << "0" << FrameHex("setDamping", 42, 9);
    QTest::newRow("read") << "btnRead" << 0 << "1" << "1" << "0" << QByteArray("24 21 44 4F 30 31 33 39 0D 0A");
    QTest::newRow("read filtered") << "btnRead" << 1 << "1" << "1" << "0" << QByteArray("24 21 52 59 30 31 35 31 0D 0A");
    // The click takes the focus from the field, which corrects 150 before the request is built. A
    // timer tick leaves the focus alone and gets the number refused instead, as in
    // typedIdKeptWhileFocusIsAway.
    QTest::newRow("ID 150 is pulled to 99") << "btnRead" << 0 << "150" << "1" << "0" << FrameHex("read", 99);
    QTest::newRow("damping 12 is pulled to 9") << "btnSet" << 1 << "1" << "12" << "0" << FrameHex("setDamping", 1, 9);
    // clang-format on
}

void TestRequests::requestFrames()
{
    QFETCH(QString, button);
    QFETCH(int, item);
    QFETCH(QString, id);
    QFETCH(QString, damping);
    QFETCH(QString, interval);
    QFETCH(QByteArray, hex);
    Console c;
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.open();
    // A read row uses item for the radio buttons, so the combo box stays at its first entry there.
    c.form->cbb1->setCurrentIndex(button == "btnSet" ? item : 0);
    (item == 0 ? c.form->rg1Item0 : c.form->rg1Item1)->setChecked(true);
    // Typed into each field in turn; the click moves the focus away last.
    for (auto [name, text] : {std::pair{"seID", id}, {"seDamping", damping}, {"seUploadInterval", interval}}) {
        auto *se = c.w<TSpinEdit>(name);
        // With the focus in the field the text counts as still being typed; moving on to the next
        // field, or the final click, makes the field settle its value.
        se->setFocus();
        se->setText(text);
    }
    c.click(button.toLatin1().constData());
    QCOMPARE(Hex(c.sent(10)), hex);
    // One request gives exactly one log line, and the byte dump ends in a blank that belongs to
    // the format.
    QCOMPARE(c.logLines(), QStringList{" TX: " + QString::fromLatin1(hex) + " "});
    QCOMPARE(c.panel(1), QStringLiteral("txCount: 1"));
    QVERIFY(c.prompts.messages.isEmpty());
    QCOMPARE(c.form->CommandKeyword.isEmpty(), false);
}

void TestRequests::idCheck()
{
    Console c;
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.open();
    // The field itself accepts 0, so leaving it corrects nothing and the range check of the
    // request has to catch it.
    c.form->seID->setText("0"); // the field's own minimum: refused
    c.click("btnRead");
    QCOMPARE(c.prompts.messages, QStringList{QStringLiteral("设备Id只能为1-99之间的整数")});
    QCOMPARE(c.sent(1, 150), QByteArray());
    // The ID is checked before anything else changes: a refused request leaves neither a keyword
    // nor a count behind.
    QCOMPARE(c.form->CommandKeyword, QString());
    QCOMPARE(c.form->TxCount, 0);

    // A closed port: the write is refused, nothing is logged, no message.
    c.form->seID->setText("5");
    // The same button opens and closes; the port is open here, so this click closes it.
    c.click("btnOpen");
    // Called directly because closing the port disables the read button, as
    // portClosedDuringReading checks.
    c.form->SendRead();
    QCOMPARE(c.form->edtInfo->toPlainText(), QString());
    // Still the one message from the refused ID above; a refused write adds none.
    QCOMPARE(c.prompts.messages.size(), 1);
    // The keyword is set even though the write failed, so it tells what was last asked for, not
    // what went out.
    QCOMPARE(c.form->CommandKeyword, QStringLiteral("read"));
}

void TestRequests::idCheckAtTicks()
{
    Console c;
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.open();
    c.startPeriodicReading();
    auto *id = c.form->seID;
    id->setFocus(); // a tick does not move the focus: it sees what is typed
    id->setText("-5");
    QTRY_COMPARE_WITH_TIMEOUT(c.prompts.messages.size(), 1, 1000);
    // Asking for a single byte makes any frame at all show up, and the full wait passes when none
    // comes.
    QCOMPARE(c.sent(1, 350), QByteArray()); // the ticks after it send nothing either
    QCOMPARE(c.prompts.messages.size(), 1); // and wait with their box
    QVERIFY(c.form->tmrRead->isActive());   // the reading goes on

    id->setText(""); // passes as 1, goes out as the minimum, 0
    // Further ticks may have added frames by the time the bytes are read, so only the first ten
    // are compared. With ID 00 the bytes add up to 138 hexadecimal, hence "38".
    QCOMPARE(c.sent(10, 1000).left(10).toHex(' ').toUpper(), QByteArray("24 21 44 4F 30 30 33 38 0D 0A"));
    // A lone minus sign is no number yet and is treated like the empty field.
    id->setText("-");
    QCOMPARE(c.sent(10, 1000).left(10).toHex(' ').toUpper(), QByteArray("24 21 44 4F 30 30 33 38 0D 0A"));
}

void TestRequests::idMessageDoesNotStack()
{
    Console c;
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.open();
    c.startPeriodicReading();
    c.form->seID->setFocus();
    c.form->seID->setText("100");
    // The box stays open for half a second while ticks keep coming.
    c.prompts.duringBox = [] { QTest::qWait(500); };
    QTRY_COMPARE_WITH_TIMEOUT(c.prompts.messages.size(), 1, 1000);
    c.prompts.duringBox = nullptr;
    // The nested wait has ended by now, so a second box raised by one of its ticks would be
    // counted here.
    QCOMPARE(c.prompts.messages.size(), 1);
    QCOMPARE(c.sent(1, 50), QByteArray());
}

void TestRequests::typedIdKeptWhileFocusIsAway_data()
{
    QTest::addColumn<QString>("away");
    for (const char *away : {"message box", "other window", "popup"})
        // clang-format off
        QTest::newRow(away) << QString::fromLatin1(away);
    // clang-format on
}

void TestRequests::typedIdKeptWhileFocusIsAway()
{
    // The real box, closed by the operator a moment after it opens.
    struct RealBoxes : Prompts {
        int shown = 0;
        void message(QWidget *parent, const QString &text) override
        {
            ++shown;
            // Armed before the base call, which blocks until the box is closed; the timer then
            // fires inside the box's own event loop. The cast skips any other modal widget, or
            // none.
            QTimer::singleShot(100, [] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                    box->accept();
            });
            Prompts::message(parent, text);
        }
    };
    QFETCH(QString, away);
    Console c;
    RealBoxes boxes;
    // Installed after the Console is built so that its messages reach the real box, and shown
    // counts them instead of c.prompts.
    Prompts::install(&boxes);
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.open();
    auto *id = c.form->seID;
    id->setFocus();
    // Selecting everything lets the typed 150 replace the old number. Real key events are used so
    // that the field sees an operator typing.
    id->findChild<QLineEdit *>()->selectAll();
    QTest::keyClicks(id, "150");
    if (away == "message box") {
        // Calls the tick handler directly, so the case needs neither a running timer nor a wait
        // for one.
        c.form->tmrReadTimer(); // the operator's focus stays in the field
        QCOMPARE(boxes.shown, 1);
    } else if (away == "other window") {
        c.help->show();
        c.help->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(c.help.get()));
        c.help->hide();
    } else {
        c.form->cbbCom->showPopup();
        QTRY_VERIFY(QApplication::activePopupWidget());
        // Checked while the popup is still open, since opening it is what takes the focus away.
        QCOMPARE(id->text(), QStringLiteral("150"));
        c.form->cbbCom->hidePopup();
    }
    // Also run after the second tick, because its message box takes the focus once more. A failed
    // check in here leaves only the lambda; the test is marked failed but goes on.
    auto backInTheField = [&] {
        c.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
        QTRY_VERIFY(id->hasFocus());
        QCOMPARE(id->text(), QStringLiteral("150"));
    };
    backInTheField();
    // A tick still sees 150: refused, and nothing goes to device 99.
    c.form->tmrReadTimer();
    QCOMPARE(c.sent(1, 150), QByteArray());
    backInTheField();
    // Moving on to another control pulls the number into range.
    QTest::mouseClick(c.form->seDamping, Qt::LeftButton);
    // Only a real move to another control corrects the text: the 150 that survived until now
    // becomes 99, the upper limit.
    QCOMPARE(id->text(), QStringLiteral("99"));
}

void TestRequests::typedSettingName()
{
    Console c;
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.open();
    c.form->cbb1->setCurrentIndex(1);
    c.form->cbb1->setFocus();
    // The text matches no item while item 1 stays selected, so sending by the selected index would
    // wrongly send a damping request.
    c.form->cbb1->setEditText("whatever");
    // No item selected and no focus change: nothing at all is sent.
    c.form->SendSetting();
    QCOMPARE(c.sent(1, 100), QByteArray());
    QCOMPARE(c.form->TxCount, 0);
    // A click leaves the field, which returns to the selected item.
    c.click("btnSet");
    // Leaving the field brings back the text of item 1, so the same click then sends the damping
    // frame with the default value 1.
    QCOMPARE(c.form->cbb1->currentText(), QStringLiteral("设置阻尼系数"));
    QCOMPARE(Hex(c.sent(10)), QByteArray("24 21 5A 31 30 31 33 31 0D 0A"));
    // Text that names an item is that item.
    c.form->cbb1->setEditText(QStringLiteral("设置自动上传间隔"));
    // The typed name decides here, not the damping item selected before: the frame is ST with
    // interval 00.
    c.form->SendSetting();
    QCOMPARE(Hex(c.sent(10)), QByteArray("24 21 53 54 30 30 34 43 0D 0A"));
}

void TestRequests::periodicReading()
{
    Console c;
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.open();
    c.click("chkTmrRead");
    QVERIFY(!c.form->tmrRead->isActive()); // checking only chooses
    // The period is read when the reading starts, so it has to be in the field before the click.
    c.form->seReadInterval->setText("100");
    QElapsedTimer t;
    c.click("btnRead");
    // The clock starts just after the click and so slightly after the timer; the limit of 90
    // instead of 100 ms leaves room for that and for timer tolerance.
    t.start();
    QCOMPARE(c.form->btnRead->text(), QStringLiteral("停止读取"));
    QVERIFY(c.form->lblInfo->isVisible());
    QVERIFY(!c.form->btnSet->isEnabled());
    QVERIFY(c.form->btnRead->isEnabled());
    QCOMPARE(c.form->tmrRead->interval(), 100);
    QCOMPARE(c.form->TxCount, 0); // nothing at once
    QByteArray first = c.sent(10);
    QVERIFY2(t.elapsed() >= 90, "the first read goes out one period after the start");
    QCOMPARE(Hex(first.left(10)), QByteArray("24 21 44 4F 30 31 33 39 0D 0A"));

    // A change of rg1 applies from the next tick; one of the period from the next start.
    c.form->rg1Item1->setChecked(true);
    c.form->seReadInterval->setText("5000");
    // Thirty bytes are three frames. The first may have been sent before the radio button changed,
    // so the new frame only has to be somewhere among them.
    QByteArray more = c.sent(30, 1000);
    QVERIFY(more.contains(QByteArray::fromHex("2421525930313531 0D0A")));
    QCOMPARE(c.form->tmrRead->interval(), 100);

    c.click("btnRead"); // stop
    QCOMPARE(c.form->btnRead->text(), QStringLiteral("读取"));
    QVERIFY(!c.form->tmrRead->isActive());
    QVERIFY(c.form->btnSet->isEnabled());
    QVERIFY(!c.form->lblInfo->isVisible());
    // Asks for more bytes than can come, to use up the whole 150 ms and drain frames still on the
    // line. The 300 ms of silence checked next would cover three periods.
    c.sent(100, 150);
    QCOMPARE(c.sent(1, 300), QByteArray());
}

// The reading has three states: running, halted and idle. Halting stops the timer and frees the
// set button but keeps the stop caption, so the next click on that button only returns to idle.
void TestRequests::haltedByCheckBox()
{
    Console c;
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.open();
    c.startPeriodicReading();
    c.click("chkTmrRead"); // unchecked: halted
    QVERIFY(!c.form->tmrRead->isActive());
    QVERIFY(c.form->btnSet->isEnabled());
    QVERIFY(!c.form->lblInfo->isVisible());
    QCOMPARE(c.form->btnRead->text(), QStringLiteral("停止读取"));
    // Takes away bytes sent before the halt, which would otherwise pass for a send caused by the
    // next click.
    c.sent(1, 50);
    c.click("btnRead"); // first click: back to idle, nothing sent
    QCOMPARE(c.form->btnRead->text(), QStringLiteral("读取"));
    QCOMPARE(c.sent(1, 200), QByteArray());
    // The number of ticks before the halt depends on timing, so the count is compared with this
    // value instead of a fixed one.
    const int before = c.form->TxCount;
    c.click("btnRead"); // second click: one read
    QCOMPARE(Hex(c.sent(10)), QByteArray("24 21 44 4F 30 31 33 39 0D 0A"));
    QCOMPARE(c.form->TxCount, before + 1);
    QVERIFY(!c.form->tmrRead->isActive());
}

void TestRequests::portClosedDuringReading()
{
    Console c;
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.open();
    c.startPeriodicReading();
    c.click("btnOpen"); // close
    QCOMPARE(c.form->btnRead->text(), QStringLiteral("停止读取"));
    QVERIFY(c.form->lblInfo->isVisible());
    QVERIFY(!c.form->btnSet->isEnabled());
    QVERIFY(!c.form->btnRead->isEnabled());
    QVERIFY(c.form->tmrRead->isActive());
    const int count = c.form->TxCount;
    QTest::qWait(350);
    QCOMPARE(c.form->TxCount, count); // every tick writes and logs nothing
    // Opened again while reading: 设置 stays off.
    c.open();
    QVERIFY(!c.form->btnSet->isEnabled());
    QVERIFY(c.form->btnRead->isEnabled());
    c.click("btnOpen");

    c.click("chkTmrRead"); // halts; both buttons come back although the port is closed
    QVERIFY(c.form->btnSet->isEnabled());
    QVERIFY(c.form->btnRead->isEnabled());
    c.open(); // opening again enables both whatever the reading does
    QVERIFY(c.form->btnSet->isEnabled());
}

void TestRequests::replies_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("value"); // lblValue; "=" unchanged
    QTest::addColumn<QString>("cmd");   // lblCmd; "=" unchanged
    // replies() sets the gauge to 33 beforehand, so 33 in a row means that the reply leaves it
    // alone.
    QTest::addColumn<int>("gauge");
    QTest::addColumn<QList<double>>("points");
    auto rfv = [](const char *v) { return MakeReply("RFV", "01", v); };
    // clang-format off
    QTest::newRow("056.78") << rfv("056.78") << "01" << "56.78 %" << "=" << 56 << QList<double>{56.78};
    // An RFV level is cut to 100 before it is used, so the readout, the gauge and the history
    // point agree.
    QTest::newRow("123.40 capped") << rfv("123.40") << "01" << "100.00 %" << "=" << 100 << QList<double>{100};
    // There is no such limit downward: the readout and the history keep -5, and only the gauge
    // stops at 0.
    QTest::newRow("-5.00 below") << rfv("-05.00") << "01" << "-5.00 %" << "=" << 0 << QList<double>{-5};
    // Text that is no number counts as 0. The number is padded to five places, which gives 0.00
    // its leading blank.
    QTest::newRow("not a number") << rfv("abcdef") << "01" << " 0.00 %" << "=" << 0 << QList<double>{0};
    QTest::newRow("exponent far below 32 bits") << rfv(" -9E99") << "01"
                                                << QString::fromStdString(level::FormatLevel(-9e99, '.')) << "=" << 0
                                                << QList<double>{-9e99};
    QTest::newRow("exponent beyond a double") << rfv("9E999 ") << "01" << "100.00 %" << "=" << 100 << QList<double>{100};
    // A CFV value is hexadecimal, with FFFF standing for 100 %. FFFFFF is 16777215, and 16777215 /
    // 65535 * 100 gives 25600.39 at two decimals. Unlike an RFV level it is not cut to 100; only
    // the gauge is.
    QTest::newRow("CFV FFFFFF") << MakeReply("CFV", "02", "FFFFFF") << "02" << "25600.39 %" << "=" << 100
                                << QList<double>{25600.39};
    QTest::newRow("CFV 00ffff") << MakeReply("CFV", "02", "00ffff") << "02" << "100.00 %" << "=" << 100
                                << QList<double>{100};
    // An echo fills lblCmd and the ID but adds no level, so the readout, the gauge and the history
    // stay as they were.
    QTest::newRow("SID echo") << MakeReply("SID", "07", "000005") << "07" << "=" << "000005" << 33 << QList<double>{};
    QTest::newRow("SZN echo") << MakeReply("SZN", "01", "000003") << "01" << "=" << "000003" << 33 << QList<double>{};
    // clang-format on
    // Bytes from 128 up read as the log reads them, in code page 936.
    // clang-format off
    QTest::newRow("code page 936") << MakeReply("SID", "\xB0\xA1", "\xD6\xD0\xCE\xC4" "01") << QStringLiteral("啊")
                                   << "=" << QStringLiteral("中文01") << 33 << QList<double>{};
    // Codes are case-sensitive. A frame with an unknown code still counts as valid and shows its
    // ID, but its value is used nowhere.
    QTest::newRow("unknown code") << MakeReply("rfv", "09", "050.00") << "09" << "=" << "=" << 33 << QList<double>{};
    QTest::newRow("stray bytes around") << "\x01\x02" + rfv("011.00") + "zz" << "01" << "11.00 %" << "=" << 11
                                        << QList<double>{11};
    // Frames are handled in order: both levels enter the history, and the labels and the gauge end
    // with the last one.
    QTest::newRow("two frames") << rfv("010.00") + MakeReply("RFV", "03", "020.00") << "03" << "20.00 %" << "=" << 20
                                << QList<double>{10, 20};
    // clang-format on
}

void TestRequests::replies()
{
    QFETCH(QByteArray, chunk);
    QFETCH(QString, id);
    QFETCH(QString, value);
    QFETCH(QString, cmd);
    QFETCH(int, gauge);
    QFETCH(QList<double>, points);
    Console c(false);
    c.form->lblValue->setText("before");
    c.form->lblCmd->setText("before");
    c.form->g1->setProgress(33);
    c.receive(chunk);
    QCOMPARE(c.form->lblID->text(), id);
    QCOMPARE(c.form->lblValue->text(), value == "=" ? QStringLiteral("before") : LocalText(value));
    QCOMPARE(c.form->lblCmd->text(), cmd == "=" ? QStringLiteral("before") : cmd);
    QCOMPARE(c.form->g1->Progress(), gauge);
    QCOMPARE(c.form->PointCount, int(points.size()));
    QCOMPARE(c.form->chtLineChart->pointCount(), int(points.size()));
    // The history is filled from index 1, so point i of the row is found at i + 1.
    for (int i = 0; i < points.size(); ++i)
        QCOMPARE(c.form->LevelHistory[size_t(i + 1)], points[i]);
    // One RX line per valid frame, each the whole chunk.
    const int frames = points.isEmpty() ? 1 : int(points.size());
    QCOMPARE(c.logLines(), QStringList(frames, "  " + QString::fromLatin1(Hex(chunk)) + " "));
    QCOMPARE(c.form->RxCount, frames);
    QVERIFY(c.prompts.failures.isEmpty());
}

void TestRequests::chunkLimits()
{
    Console c(false);
    QByteArray seven;
    for (int i = 0; i < 7; ++i)
        seven += MakeReply("RFV", "01", QByteArray::number(10 + i) + ".000");
    // Seven replies of 16 bytes make 112; the 14 zero bytes fill the chunk up to the limit of 126
    // without adding a frame.
    seven += QByteArray(14, '\0');
    QCOMPARE(seven.size(), 126);
    // RxLength belongs to the namespace, not to the window, so it may hold a value from an earlier
    // test and is compared with itself.
    const quint16 lengthBefore = level::RxLength;
    c.receive(seven + "x"); // 127 bytes: nothing at all
    QCOMPARE(c.form->RxCount, 0);
    QCOMPARE(c.form->PointCount, 0);
    QCOMPARE(c.form->lblID->text(), QString());
    QCOMPARE(level::RxLength, lengthBefore);

    c.receive(seven);
    QCOMPARE(c.form->RxCount, 7);
    QCOMPARE(c.form->PointCount, 7);
    // The loop runs from 10.000 to 16.000, and the last frame decides the readout.
    QCOMPARE(c.form->lblValue->text(), LocalText("16.00 %"));
    QCOMPARE(level::RxLength, quint16(126));
    // The byte after the longest chunk is still part of the buffer and stays zero.
    QCOMPARE(c.form->RxChunk[126], std::uint8_t(0));

    c.receive("no frame here at all, *RFV01"); // nothing logged or counted
    QCOMPARE(c.form->RxCount, 7);
    QCOMPARE(c.logLines().size(), 7);
    QCOMPARE(level::RxLength, quint16(28)); // but it is the last chunk now
}

void TestRequests::cfvErrorChunk()
{
    Console c(false);
    c.receive(MakeReply("RFV", "01", "042.00"));
    // G is no hexadecimal digit, so converting the first frame fails. That ends the whole chunk:
    // the valid RFV frame behind it is not handled either.
    c.receive(MakeReply("CFV", "05", "00G123") + MakeReply("RFV", "06", "011.00"));
    QCOMPARE(c.prompts.failures, QStringList{QStringLiteral("'$00G123' is not a valid integer value.")});
    // The ID is shown before the value is converted, so it is already 05 while readout, gauge and
    // history keep the 42 from before.
    QCOMPARE(c.form->lblID->text(), QStringLiteral("05"));
    QCOMPARE(c.form->lblValue->text(), LocalText("42.00 %"));
    QCOMPARE(c.form->g1->Progress(), 42);
    QCOMPARE(c.form->PointCount, 1);
    QCOMPARE(c.form->RxCount, 2); // the first chunk, and the error chunk once
    // The next chunk is handled as usual.
    c.receive(MakeReply("RFV", "01", "043.00"));
    QCOMPARE(c.form->PointCount, 2);
}

void TestRequests::chartAxes()
{
    Console c(false);
    auto *chart = c.form->chtLineChart;
    using R = QPair<double, double>;
    QCOMPARE(chart->axisRange(HistoryChart::LeftAxis), R(0, 100));
    QCOMPARE(chart->axisRange(HistoryChart::RightAxis), R(0, 100));
    QCOMPARE(chart->axisIncrement(HistoryChart::LeftAxis), 10.0);
    QCOMPARE(chart->axisIncrement(HistoryChart::RightAxis), 10.0);
    QCOMPARE(chart->axisAutomatic(HistoryChart::RightAxis), false);
    QCOMPARE(chart->axisRange(HistoryChart::BottomAxis), R(0, 120));

    // 121 points are one more than the axis shows at the start.
    for (int i = 0; i < 121; ++i)
        c.form->AddHistoryPoint(50);
    QCOMPARE(chart->axisRange(HistoryChart::BottomAxis), R(0, 120)); // does not follow

    c.form->trckbr1->setValue(50);
    // The bottom axis spans 120 points for each step of the slider: 50 * 120 = 6000.
    QCOMPARE(chart->axisRange(HistoryChart::BottomAxis), R(0, 6000));
    c.click("btnClearChart");
    QCOMPARE(chart->pointCount(), 0);
    QCOMPARE(c.form->PointCount, 0);
    // Clearing empties the points and the count but leaves the span chosen with the slider.
    QCOMPARE(chart->axisRange(HistoryChart::BottomAxis), R(0, 6000));
    QCOMPARE(chart->axisRange(HistoryChart::LeftAxis), R(0, 100));
    c.form->AddHistoryPoint(12.5);
    QCOMPARE(c.form->PointCount, 1);
    QCOMPARE(chart->pointCount(), 1);
    c.form->trckbr1->setValue(100);
    QCOMPARE(chart->axisRange(HistoryChart::BottomAxis), R(0, 12000));
    // The readouts and the gauge are not touched by a clear.
    c.form->g1->setProgress(70);
    c.click("btnClearChart");
    QCOMPARE(c.form->g1->Progress(), 70);
}

void TestRequests::historyLimit()
{
    Console c(false);
    c.form->trckbr1->setValue(3);
    for (int i = 0; i < 5; ++i)
        c.form->AddHistoryPoint(i);
    // Only the counter is raised, which saves adding that many points; the chart itself still
    // holds the five from the loop.
    c.form->PointCount = TForm2::MaxHistoryPoints; // as if a day had passed
    // Adding this level finds the history full, which clears log, counters and curve before the
    // point is stored. The receive count of this very chunk is lost with them, so rxCount is 0
    // below.
    c.receive(MakeReply("RFV", "01", "077.00"));
    // The log is cleared (counters at 0), then the curve starts anew with this level.
    QCOMPARE(c.form->edtInfo->toPlainText(), QString());
    QCOMPARE(c.panel(1), QStringLiteral("txCount: 0"));
    QCOMPARE(c.panel(2), QStringLiteral("rxCount: 0"));
    QCOMPARE(c.form->PointCount, 1);
    QCOMPARE(c.form->LevelHistory[1], 77.0);
    QCOMPARE(c.form->chtLineChart->pointCount(), 1);
    // The slider still stands at 3, so the restarted curve keeps its span of 3 * 120 = 360.
    QCOMPARE(c.form->chtLineChart->axisRange(HistoryChart::BottomAxis), (QPair<double, double>(0, 360)));
    QCOMPARE(c.form->lblValue->text(), LocalText("77.00 %"));
}

void TestRequests::endToEnd()
{
    // The console against the simulated gauge over the real serial path.
    Console c(false);
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    SimulatedGauge gauge;
    QVERIFY(gauge.start(nullptr));
    // The name has to be registered before the click on btn4, because the lookup after it finds
    // only ports that are in the list.
    SetExtraPortName(gauge.portPath());
    c.click("btn4");
    c.form->cbbCom->setCurrentIndex(c.form->cbbCom->findText(gauge.portPath()));
    c.open();

    c.click("btnRead");
    QTRY_VERIFY(c.form->lblValue->text().endsWith(" %"));
    QCOMPARE(c.form->lblID->text(), QStringLiteral("01"));
    QCOMPARE(c.form->PointCount, 1);
    QVERIFY(c.form->g1->Progress() > 0);
    // One line for the request and one for its reply.
    QCOMPARE(c.logLines().size(), 2);
    QCOMPARE(c.panel(2), QStringLiteral("rxCount: 1"));

    c.form->cbb1->setCurrentIndex(1);
    c.form->seDamping->setText("4");
    c.click("btnSet");
    QTRY_COMPARE(c.form->lblCmd->text(), QStringLiteral("000004"));
    QCOMPARE(gauge.model().damping(), 4);

    c.startPeriodicReading();
    // One point came from the single read, so six mean that at least five ticks were answered.
    QTRY_VERIFY_WITH_TIMEOUT(c.form->PointCount >= 6, 3000);
    c.click("btnRead");
    QCOMPARE(c.form->chtLineChart->pointCount(), c.form->PointCount);

    // Every frame the log shows as sent reaches the gauge (the last may still be on its way).
    QTRY_COMPARE(gauge.received().size(), 10 * c.form->TxCount);
    const QByteArray received = gauge.received();
    // The single read comes first, then damping 4, whose bytes add up to 134 hexadecimal.
    QVERIFY(received.startsWith(QByteArray::fromHex("24 21 44 4F 30 31 33 39 0D 0A") +
                                QByteArray::fromHex("24 21 5A 34 30 31 33 34 0D 0A")));
    // The extra name is kept outside the console, so it is taken back for the tests that follow.
    SetExtraPortName({});
}

void TestRequests::settingEcho_data()
{
    QTest::addColumn<int>("item"); // cbb1
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("value"); // damping or interval
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("status");
    // clang-format off
    QTest::newRow("damping 5") << 1 << "1" << "5" << MakeReply("SZN", "01", "000005") << "阻尼系数 5 已确认";
    QTest::newRow("damping, other value") << 1 << "1" << "5" << MakeReply("SZN", "01", "000007")
                                          << "设置未确认: 应答 000007";
    // Damping is addressed: another gauge's echo answers nothing sent.
    QTest::newRow("damping, other ID") << 1 << "4" << "5" << MakeReply("SZN", "03", "000005")
                                       << "设置无应答";
    QTest::newRow("new ID 7") << 0 << "7" << "0" << MakeReply("SID", "07", "000007") << "设备ID 7 已确认";
    QTest::newRow("new ID, old ID field") << 0 << "7" << "0" << MakeReply("SID", "01", "000007")
                                          << "设置未确认: 应答 000007";
    QTest::newRow("upload from any ID") << 2 << "5" << "12" << MakeReply("SZN", "01", "000012")
                                        << "自动上传间隔 12 已确认";
    QTest::newRow("a level first") << 1 << "1" << "5"
                                   << MakeReply("RFV", "01", "050.00") + MakeReply("SZN", "01", "000005")
                                   << "阻尼系数 5 已确认";
    QTest::newRow("no echo") << 1 << "1" << "5" << QByteArray() << "设置无应答";
    // clang-format on
}

// After 设置 the console waits for the echo and says in status panel 0
// whether it confirms the value sent; lblCmd shows the echo as it came.
void TestRequests::settingEcho()
{
    QFETCH(int, item);
    QFETCH(QString, id);
    QFETCH(QString, value);
    QFETCH(QByteArray, reply);
    QFETCH(QString, status);
    Console c;
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.open();
    c.form->cbb1->setCurrentIndex(item);
    c.form->seID->setText(id);
    (item == 2 ? c.form->seUploadInterval : c.form->seDamping)->setText(value);
    QElapsedTimer t;
    t.start();
    c.click("btnSet");
    QCOMPARE(c.sent(10).size(), 10);
    QCOMPARE(c.panel(0), QStringLiteral("已打开 %1 9600 8-N-1").arg(c.peer->portPath()));
    if (!reply.isEmpty())
        QVERIFY(c.peer->write(reply));
    QTRY_COMPARE_WITH_TIMEOUT(c.panel(0), status, 3000);
    QLabel *panel = c.form->StatusPanels[0];
    QVERIFY2(panel->width() >= panel->fontMetrics().horizontalAdvance(status), "the text fits its panel");
    const QRegularExpression tip(QStringLiteral(R"(^上次应答用时 (\d+) ms\n)"));
    // The readout shows whatever echo came, whether it answers or not.
    QCOMPARE(c.form->lblCmd->text(), QString::fromLatin1(reply.right(16).mid(6, 6)));
    if (status == QStringLiteral("设置无应答")) {
        QVERIFY2(t.elapsed() >= 950, "no echo is waited for a second");
        QCOMPARE(panel->toolTip(), QString());
        return;
    }
    // The reply time: no sooner than the 50 ms pause that ends the chunk.
    const auto m = tip.match(panel->toolTip());
    QVERIFY2(m.hasMatch(), qPrintable(panel->toolTip()));
    QVERIFY2(m.captured(1).toInt() >= 50 && m.captured(1).toInt() <= t.elapsed(), qPrintable(panel->toolTip()));
    // A late second echo changes nothing: the wait is over.
    QVERIFY(c.peer->write(MakeReply("SZN", "01", "000009")));
    QTRY_COMPARE(c.form->lblCmd->text(), QStringLiteral("000009"));
    QCOMPARE(c.panel(0), status);
}

// A read sent while an echo is awaited does not end the wait.
void TestRequests::echoWaitOutlivesARead()
{
    Console c;
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.open();
    c.form->cbb1->setCurrentIndex(1);
    c.form->seDamping->setText("3");
    c.click("btnSet");
    c.click("btnRead");
    // Both requests, ten bytes each, are on the line before the peer answers, so the read really
    // falls into the wait.
    QCOMPARE(c.sent(20).size(), 20);
    QVERIFY(c.peer->write(MakeReply("RFV", "01", "050.00")));
    // Waiting for the level to show keeps the two replies in separate chunks, and the echo is
    // written only after the read has been answered.
    QTRY_COMPARE(c.form->lblValue->text(), LocalText("50.00 %"));
    QVERIFY(c.peer->write(MakeReply("SZN", "01", "000003")));
    QTRY_COMPARE(c.panel(0), QStringLiteral("阻尼系数 3 已确认"));
}

QTEST_MAIN(TestRequests)
#include "tst_requests.moc"
