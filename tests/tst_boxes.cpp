// Boxes that failures ask for faster than a person answers them: the
// operator must still reach the window after each one.
#include "console_fixture.h"

#include <QLineEdit>
#include <QRadioButton>

class TestBoxes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InstallFontSubstitutes(); }
    void operatorReachesTheWindow_data();
    void operatorReachesTheWindow();
};

void TestBoxes::operatorReachesTheWindow_data()
{
    QTest::addColumn<bool>("cfv");       // the failure: a CFV value that is no hex number, or ID 0 in the field
    QTest::addColumn<QString>("action"); // what the operator does right after a box
    QTest::newRow("CFV value, stop") << true << "stop";
    QTest::newRow("ID 0, untick") << false << "untick";
    QTest::newRow("ID 0, type") << false << "type";
}

void TestBoxes::operatorReachesTheWindow()
{
    // Failures every 100 ms: after each box the operator has time to act.
    QFETCH(bool, cfv);
    QFETCH(QString, action);
    Console c;
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.open();
    // The gauge answers every filtered read with a CFV value that is no hex number.
    QTimer gauge;
    QObject::connect(&gauge, &QTimer::timeout, [&] {
        const QByteArray got = c.peer->readAvailable();
        for (qsizetype i = 0; i < got.count("$!RY"); ++i)
            c.peer->write(MakeReply("CFV", "01", "00G123"));
    });
    if (cfv) {
        gauge.start(5);
        c.form->rg1Item1->setChecked(true);
    }
    c.prompts.duringBox = [&] {
        QTest::qWait(300);                   // the operator reads the box, then OK
        if (c.prompts.openedAt.size() > 4) { // locked out: end the storm, so that the checks below say so
            gauge.stop();
            c.form->tmrRead->stop();
        }
    };
    c.startPeriodicReading("100");
    auto *id = c.form->seID;
    if (!cfv) {
        id->setFocus();
        id->setText("0");
    }
    const QStringList &boxes = cfv ? c.prompts.failures : c.prompts.messages;
    // Between the boxes the status bar counts what was held back.
    QTRY_VERIFY_WITH_TIMEOUT(c.prompts.closedAt.size() >= 1, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!c.panel(4).isEmpty(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(c.prompts.closedAt.size() >= 2, 2 * BoxPacer::QuietMs);
    // Right after the second OK the window is the operator's.
    QVERIFY(!c.prompts.boxOpen());
    if (action == "stop") {
        c.click("btnRead");
        QCOMPARE(c.form->btnRead->text(), QStringLiteral("读取"));
    } else if (action == "untick") {
        c.click("chkTmrRead");
    } else {
        id->findChild<QLineEdit *>()->selectAll();
        QTest::keyClicks(id, "7");
        QCOMPARE(id->text(), QStringLiteral("7"));
    }
    QCOMPARE(c.form->tmrRead->isActive(), action == "type");
    if (action == "type")
        QVERIFY(c.sent(100, 1000).contains(QByteArray::fromHex(FrameHex("read", 7).replace(' ', ""))));
    else
        QTest::qWait(500);

    // No box ever came sooner than the pause after the one before.
    const QList<qint64> opened = c.prompts.openedAt, closed = c.prompts.closedAt;
    QCOMPARE(boxes.size(), opened.size()); // one kind only
    for (qsizetype i = 1; i < opened.size(); ++i)
        QVERIFY2(opened[i] - closed[i - 1] >= BoxPacer::QuietMs,
                 qPrintable(QStringLiteral("box %1 came %2 ms after an OK").arg(i).arg(opened[i] - closed[i - 1])));
    // The second box tells how many came meanwhile.
    const QRegularExpressionMatch held = QRegularExpression(QStringLiteral("(\\d+) 次")).match(boxes.value(1));
    QVERIFY2(held.hasMatch() && held.captured(1).toInt() >= 1, qPrintable(boxes.value(1)));
    QVERIFY(boxes[0] == (cfv ? QStringLiteral("'$00G123' is not a valid integer value.")
                             : QStringLiteral("设备Id只能为1-99之间的整数")));
}

QTEST_MAIN(TestBoxes)
#include "tst_boxes.moc"
