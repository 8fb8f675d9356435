// Code page 936 text: Qt's GBK codec where Qt has one, Windows' own
// conversion on Windows (run there under Wine by scripts/windows --test).
#include "codepage.h"

#include <QtTest>

// Checks FromCodePage936 against the same table whichever converter is behind it, so both must
// agree on broken input too.
class TestCodePage : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
};

void TestCodePage::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QChar bad(QChar::ReplacementCharacter);
    // The length is given because the literal holds a NUL, at which the constructor would
    // otherwise stop.
    QTest::newRow("ASCII, NUL kept") << QByteArray("*SID01\0\r\n", 9)
                                     << QStringLiteral("*SID01").append(QChar(0)) + "\r\n";
    QTest::newRow("Chinese") << QByteArray("\xC4\xE3\xBA\xC3\xD2\xBA\xCE\xBB") << QStringLiteral("你好液位");
    QTest::newRow("console's own text") << QByteArray("\xB4\xAE\xBF\xDA\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC")
                                        << QStringLiteral("串口打开失败");
    QTest::newRow("lone lead byte at the end") << QByteArray("ab\xC4") << QStringLiteral("ab") + bad;
    // A blank cannot be the second byte of a pair, so the lead byte alone is replaced and the
    // blank survives.
    QTest::newRow("lead byte before a blank") << QByteArray("\xC4 \xBA\xC3") << QString(bad) + QStringLiteral(" 好");
}

void TestCodePage::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(FromCodePage936(bytes), text);
}

// The conversion must work without any application object.
QTEST_APPLESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
