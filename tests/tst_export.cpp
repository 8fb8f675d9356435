// The level history leaves the program: CSV, PNG and PDF through 导出曲线,
// the export dialog that remembers its folder, and the commissioning report
// of 生成报告.
#include "chartplot.h"
#include "console_fixture.h"
#include "levelcsv.h"
#include "locale_mark.h"

#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Standard output of a poppler tool, or a failed test when it is missing.
QString Poppler(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(tool, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void csvReadsBackAsTheHistory();
    void pictures_data();
    void pictures();
    void failures_data();
    void failures();
    void dialogRemembersItsFolder();
    void report();
    void reportOfAnEmptySession();

private:
    QTemporaryDir settingsDir_;
};

void TestExport::initTestCase()
{
    InstallFontSubstitutes();
    // The dialog's folder goes to a scratch place, never the user's settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
}

void TestExport::csvReadsBackAsTheHistory()
{
    Console c(false);
    QTemporaryDir dir;
    const QDateTime before = QDateTime::currentDateTime();
    // Levels below, inside and above the range, and one CFV level that no
    // two decimals hold exactly.
    for (const char *v : {"056.78", "-05.00", "123.40"}) {
        c.receive(MakeReply("RFV", "01", v));
        QTest::qWait(3); // distinct times
    }
    c.receive(MakeReply("CFV", "01", "01D4C3"));
    c.receive(MakeReply("SID", "01", "000005")); // an echo is no point
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(c.form->PointCount, 4);

    c.prompts.exportAs = dir.filePath("history.csv");
    c.click("btnExportChart");
    QCOMPARE(c.prompts.messages, QStringList{QStringLiteral("导出完毕")});
    QVERIFY2(QRegularExpression(QStringLiteral("^液位曲线_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$"))
                 .match(c.prompts.exportOffered.value(0))
                 .hasMatch(),
             qPrintable(c.prompts.exportOffered.value(0)));

    QFile f(*c.prompts.exportAs);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 6); // header, four rows, the empty rest after the last line break
    QCOMPARE(lines[0], QByteArray("point,time,level"));
    QCOMPARE(lines[5], QByteArray());
    QDateTime previous = before.addMSecs(-1);
    for (int i = 1; i <= 4; ++i) {
        const QList<QByteArray> cols = lines[i].split(',');
        QCOMPARE(cols.size(), 3);
        QCOMPARE(cols[0].toInt(), i);
        const QDateTime at =
            QDateTime::fromString(QString::fromLatin1(cols[1]), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        QVERIFY2(at.isValid() && at >= previous && at <= after, cols[1].constData());
        QCOMPARE(at.toMSecsSinceEpoch(), c.form->LevelTimes[size_t(i)]);
        previous = at;
        bool ok = false;
        QCOMPARE(cols[2].toDouble(&ok), c.form->LevelHistory[size_t(i)]); // a full stop, every digit kept
        QVERIFY(ok);
    }
    QCOMPARE(lines[2].split(',')[2], QByteArray("-5"));

    // After 清空曲线 the export holds the new points alone, numbered from 1.
    c.click("btnClearChart");
    c.receive(MakeReply("RFV", "01", "011.00"));
    c.click("btnExportChart");
    f.close();
    QVERIFY(f.open(QIODevice::ReadOnly)); // the file was replaced, not appended to
    const QList<QByteArray> again = f.readAll().split('\n');
    QCOMPARE(again.size(), 3);
    QVERIFY2(again[1].startsWith("1,") && again[1].endsWith(",11"), again[1].constData());

    // An empty history is a header alone.
    c.click("btnClearChart");
    c.click("btnExportChart");
    f.close();
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("point,time,level\n"));
}

void TestExport::pictures_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("png") << "png";
    QTest::newRow("PDF, any case") << "PDF";
}

void TestExport::pictures()
{
    QFETCH(QString, suffix);
    Console c(false);
    QTemporaryDir dir;
    for (int i = 0; i < 60; ++i)
        c.receive(MakeReply("RFV", "01", QByteArray::number(20 + i, 'f', 2).rightJustified(6, '0')));
    c.prompts.exportAs = dir.filePath("chart." + suffix);
    c.click("btnExportChart");
    QCOMPARE(c.prompts.failures, QStringList());
    QCOMPARE(c.prompts.messages, QStringList{QStringLiteral("导出完毕")});
    const QSize shown = c.form->chtLineChart->plot()->size();
    if (suffix == "png") {
        const QImage image(*c.prompts.exportAs, "PNG");
        QCOMPARE(image.size(), shown); // as shown in the window
        // The blue line is in the picture.
        int blue = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                blue += image.pixelColor(x, y) == QColor(0, 0, 255);
        QVERIFY2(blue > 100, qPrintable(QString::number(blue)));
    } else {
        const QString info = Poppler("pdfinfo", {*c.prompts.exportAs});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        // The axis labels are text in the file.
        const QString text = Poppler("pdftotext", {"-layout", *c.prompts.exportAs, "-"});
        for (const char *label : {"100", "90", "50", "120"})
            QVERIFY2(text.contains(QLatin1String(label)), qPrintable(text));
    }
}

void TestExport::failures_data()
{
    QTest::addColumn<QString>("suffix");
    for (const char *s : {"csv", "png", "pdf"})
        QTest::newRow(s) << QString::fromLatin1(s);
}

void TestExport::failures()
{
    QFETCH(QString, suffix);
    Console c(false);
    QTemporaryDir dir;
    c.receive(MakeReply("RFV", "01", "056.78"));
    // A folder that does not exist: a stop box naming the file and why.
    const QString path = dir.filePath("missing/chart." + suffix);
    c.prompts.exportAs = path;
    c.click("btnExportChart");
    QCOMPARE(c.prompts.messages, QStringList());
    QCOMPARE(c.prompts.failures.size(), 1);
    QVERIFY2(c.prompts.failures[0].startsWith(QStringLiteral("无法保存文件 \"%1\"：").arg(path)) &&
                 c.prompts.failures[0].size() > path.size() + 12,
             qPrintable(c.prompts.failures[0]));
    QVERIFY(!QFileInfo::exists(path));
    qsizetype failed = 1;

#ifdef Q_OS_UNIX
    // A FIFO under the chosen name: refused at once, not waited on, and
    // left a FIFO.
    const QString fifo = dir.filePath("fifo." + suffix);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    c.prompts.exportAs = fifo;
    c.click("btnExportChart");
    QCOMPARE(c.prompts.failures.size(), ++failed);
    QVERIFY2(c.prompts.failures.last().startsWith(QStringLiteral("无法保存文件 \"%1\"：").arg(fifo)),
             qPrintable(c.prompts.failures.last()));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
#endif

    // Cancelled: nothing at all.
    c.prompts.exportAs.reset();
    c.click("btnExportChart");
    QCOMPARE(c.prompts.failures.size(), failed);
    QCOMPARE(c.prompts.messages, QStringList());
}

void TestExport::dialogRemembersItsFolder()
{
    QTemporaryDir first, second;
    Prompts real;
    struct Seen {
        QString folder, name, filter;
    };
    // Answers the dialog as the operator would: a name, the kind, OK.
    auto answer = [](Seen *seen, const QString &typed, int kinds, bool ok) {
        QTimer::singleShot(200, [=] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *kind = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            seen->folder = dialog->directory().absolutePath();
            seen->name = name ? name->text() : QString();
            for (int i = 0; kind && i < kinds; ++i)
                QTest::keyClick(kind, Qt::Key_Down);
            seen->filter = dialog->selectedNameFilter();
            if (!ok) {
                dialog->reject();
                return;
            }
            if (name)
                name->setText(typed);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
    Seen seen;
    answer(&seen, first.filePath("day one"), 1, true); // no suffix, PNG chosen
    QCOMPARE(real.exportFileName(nullptr, "液位曲线_x"), std::optional<QString>(first.filePath("day one.png")));
    QCOMPARE(seen.name, QStringLiteral("液位曲线_x"));
    QCOMPARE(seen.filter, QStringLiteral("PNG 图片 (*.png)"));

    // The next time, in a later run too, the dialog opens in that folder.
    answer(&seen, second.filePath("b.txt"), 0, true); // an unknown suffix gets the kind's
    QCOMPARE(real.exportFileName(nullptr, "n"), std::optional<QString>(second.filePath("b.txt.csv")));
    QCOMPARE(seen.folder, QDir(first.path()).absolutePath());
    QSettings settings(QSettings::UserScope, QStringLiteral("level-console"), QStringLiteral("level-console"));
    QCOMPARE(settings.value("export/folder").toString(), QDir(second.path()).absolutePath());

    answer(&seen, QString(), 0, false);
    QCOMPARE(real.exportFileName(nullptr, "n"), std::optional<QString>());
    QCOMPARE(seen.folder, QDir(second.path()).absolutePath());
}

void TestExport::report()
{
    Console c;
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    QTemporaryDir dir;
    c.open();
    // Three settings: one confirmed, one answered with another value, one unanswered.
    auto set = [&](int item, const char *field, const char *value, const QByteArray &echo) {
        c.form->cbb1->setCurrentIndex(item);
        c.w<TSpinEdit>(field)->setText(QString::fromLatin1(value));
        c.click("btnSet");
        QVERIFY(!c.sent(10).isEmpty());
        if (!echo.isEmpty())
            c.peer->write(echo);
    };
    set(1, "seDamping", "3", MakeReply("SZN", "01", "000003"));
    QTRY_COMPARE(c.form->Session1->settings().back().outcome, level::EchoVerdict::Confirmed);
    set(2, "seUploadInterval", "5", MakeReply("SZN", "01", "000007"));
    QTRY_COMPARE(c.form->Session1->settings().back().outcome, level::EchoVerdict::Differs);
    set(0, "seID", "7", {});
    QTRY_COMPARE_WITH_TIMEOUT(c.form->Session1->settings().back().outcome, level::EchoVerdict::Unanswered, 3000);
    for (const char *v : {"011.00", "022.00", "033.00"})
        c.receive(MakeReply("RFV", "07", v));

    c.prompts.reportAs = dir.filePath("report.pdf");
    c.click("btnReport");
    QCOMPARE(c.prompts.failures, QStringList());
    QCOMPARE(c.prompts.messages.value(0), QStringLiteral("报告已生成"));
    QVERIFY2(c.prompts.reportOffered.value(0).startsWith(QStringLiteral("调试报告_")),
             qPrintable(c.prompts.reportOffered.value(0)));

    const QString pdf = *c.prompts.reportAs;
    QVERIFY2(Poppler("pdfinfo", {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+[12]\\n"))),
             qPrintable(Poppler("pdfinfo", {pdf})));
    // Every face is in the file, so it reads the same on any machine.
    const QStringList fonts = Poppler("pdffonts", {pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(!fonts.isEmpty());
    for (const QString &f : fonts)
        QVERIFY2(f.contains(QRegularExpression(QStringLiteral("\\syes\\s+(yes|no)\\s+yes\\s"))), qPrintable(f));

    QString text = Poppler("pdftotext", {"-raw", pdf, "-"});
    text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    const QStringList wanted = {QStringLiteral("液位计调试报告"), c.peer->portPath(), QStringLiteral("波特率 9600"),
                                QStringLiteral("仪表ID（应答） 07"), QStringLiteral("请求地址 7"),
                                // Each setting with its echo and what the echo said.
                                QStringLiteral("阻尼系数 3 SZN 000003 已确认"),
                                QStringLiteral("自动上传间隔 5 SZN 000007 应答不符"), QStringLiteral("ID 7 — 无应答"),
                                // The figures over the history: 11, 22, 33.
                                QStringLiteral("点数 3"), LocalText(QStringLiteral("最小值 11.00 %")),
                                LocalText(QStringLiteral("最大值 33.00 %")),
                                LocalText(QStringLiteral("平均值 22.00 %")),
                                LocalText(QStringLiteral("标准差 11.00 %")),
                                LocalText(QStringLiteral("最后值 33.00 %")), QStringLiteral("液位曲线"),
                                // The end of the log, its last line too.
                                QStringLiteral("通信记录"), c.logLines().last().trimmed()};
    for (const QString &w : wanted)
        QVERIFY2(text.contains(w), qPrintable(w + QStringLiteral(" not in:\n") + text));
    const QString first =
        c.form->LevelTimes[1]
            ? QDateTime::fromMSecsSinceEpoch(c.form->LevelTimes[1]).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
            : QString();
    QVERIFY2(text.contains(QStringLiteral("首点时间 ") + first), qPrintable(text));

    // The chart is a picture on the page: blue pixels of its line.
    QVERIFY(QProcess::execute("pdftoppm", {"-png", "-r", "100", pdf, dir.filePath("page")}) == 0);
    QImage page(dir.filePath("page-1.png"));
    if (page.isNull())
        page.load(dir.filePath("page-01.png"));
    QVERIFY(!page.isNull());
    int blue = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor px = page.pixelColor(x, y);
            blue += px.blue() > px.red() + 100 && px.blue() > px.green() + 100;
        }
    QVERIFY2(blue > 20, qPrintable(QString::number(blue)));

    // A folder that is not there: a box naming the file and why, no file.
    c.prompts.reportAs = dir.filePath("missing/report.pdf");
    c.click("btnReport");
    QCOMPARE(c.prompts.failures.size(), 1);
    QVERIFY2(c.prompts.failures[0].startsWith(QStringLiteral("无法保存文件 \"%1\"：").arg(*c.prompts.reportAs)),
             qPrintable(c.prompts.failures[0]));
}

void TestExport::reportOfAnEmptySession()
{
    // Nothing sent, nothing received, no port: the report says so.
    Console c(false);
    QTemporaryDir dir;
    c.prompts.reportAs = dir.filePath("empty.pdf");
    c.click("btnReport");
    QCOMPARE(c.prompts.failures, QStringList());
    QString text = Poppler("pdftotext", {"-raw", *c.prompts.reportAs, "-"});
    for (const char *w :
         {"串口 （未打开）", "（未收到应答）", "本次未发送设置。", "曲线中没有液位点。", "通信记录（最后 0 行）"})
        QVERIFY2(text.contains(QString::fromUtf8(w)),
                 qPrintable(QString::fromUtf8(w) + QStringLiteral(" not in:\n") + text));
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
