// The level history leaves the program: CSV, PNG and PDF through 导出曲线
// (the whole history on a time axis, or the view as shown), the export
// dialog that remembers its folder, and the commissioning report of 生成报告,
// made from the session's journal.
#include "chartplot.h"
#include "console_fixture.h"
#include "journal_files.h"
#include "levelcsv.h"
#include "locale_mark.h"
#include "pdf_pages.h"

#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

QString Level(double v) { return QString::fromStdString(level::FormatLevel(v, DecimalMark()[0].toLatin1())).trimmed(); }

} // namespace

class TestExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void csvReadsBackAsTheHistory();
    void wholeHistory_data();
    void wholeHistory();
    void failures_data();
    void failures();
    void dialogRemembersItsFolder();
    void report();
    void reportDetailsDialog();
    void reportOfAnEmptySession();
    void reportOfAJournalThatIsNone();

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

void TestExport::wholeHistory_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("viewOnly");
    QTest::newRow("png") << "png" << false;
    QTest::newRow("PDF, any case") << "PDF" << false;
    QTest::newRow("png, only the view") << "png" << true;
    QTest::newRow("pdf, only the view") << "pdf" << true;
}

void TestExport::wholeHistory()
{
    QFETCH(QString, suffix);
    QFETCH(bool, viewOnly);
    Console c(false);
    QTemporaryDir dir;
    for (int i = 0; i < 200; ++i)
        c.receive(MakeReply("RFV", "01", QByteArray::number(20 + i * 0.3, 'f', 2).rightJustified(6, '0')));
    // A level a second, and a minute without one after the hundredth.
    const qint64 start = QDateTime(QDate(2026, 12, 22), QTime(8, 0)).toMSecsSinceEpoch();
    for (int i = 1; i <= 200; ++i)
        c.form->LevelTimes[size_t(i)] = start + i * 1000 + (i > 100 ? 60000 : 0);
    // The window shows none of it: panned far away.
    c.form->chtLineChart->setAxisRange(HistoryChart::BottomAxis, 5000, 5120);
    c.form->chtLineChart->replotNow();
    c.prompts.exportAs = dir.filePath("chart." + suffix);
    c.prompts.exportViewOnly = viewOnly;
    c.click("btnExportChart");
    QCOMPARE(c.prompts.failures, QStringList());
    QCOMPARE(c.prompts.messages, QStringList{QStringLiteral("导出完毕")});
    const QSize shown = c.form->chtLineChart->plot()->size();
    if (suffix == "png") {
        const QImage image(*c.prompts.exportAs, "PNG");
        QCOMPARE(image.size(), shown); // at the chart's size in the window
        const LineSpan line = BlueSpan(image, 0, image.height());
        if (viewOnly) {
            QCOMPARE(line.width(), 0); // as shown: nothing
            return;
        }
        // The whole history, across the plot: from near its left to its
        // right edge, with the minute without levels as a gap.
        QVERIFY2(line.width() > image.width() * 8 / 10, qPrintable(QString::number(line.width())));
        const int minute = line.width() * 60 / 260;
        QVERIFY2(line.widestGap > minute * 8 / 10 && line.widestGap < minute * 12 / 10,
                 qPrintable(QStringLiteral("gap %1, a minute %2").arg(line.widestGap).arg(minute)));
    } else {
        const QString info = Poppler("pdfinfo", {*c.prompts.exportAs});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        const QString text = Poppler("pdftotext", {"-layout", *c.prompts.exportAs, "-"});
        if (viewOnly) {
            // The window's axes: the points' numbers, as panned.
            for (const char *label : {"100", "5000", "5120"})
                QVERIFY2(text.contains(QLatin1String(label)), qPrintable(text));
            return;
        }
        // Titled axes, and the time of day along the bottom.
        for (const QString &label :
             {QStringLiteral("时间"), QStringLiteral("液位 %"), QStringLiteral("08:01:00"), QStringLiteral("08:04:00")})
            QVERIFY2(text.contains(label), qPrintable(text));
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
    QCOMPARE(real.exportFileName(nullptr, "液位曲线_x"), std::optional(ExportTarget{first.filePath("day one.png")}));
    QCOMPARE(seen.name, QStringLiteral("液位曲线_x"));
    QCOMPARE(seen.filter, QStringLiteral("PNG 图片 (*.png)"));

    // The next time, in a later run too, the dialog opens in that folder.
    answer(&seen, second.filePath("b.txt"), 0, true); // an unknown suffix gets the kind's
    QCOMPARE(real.exportFileName(nullptr, "n"), std::optional(ExportTarget{second.filePath("b.txt.csv")}));
    QCOMPARE(seen.folder, QDir(first.path()).absolutePath());
    QSettings settings(QSettings::UserScope, QStringLiteral("level-console"), QStringLiteral("level-console"));
    QCOMPARE(settings.value("export/folder").toString(), QDir(second.path()).absolutePath());

    // The view as shown is a kind of its own, for PNG and for PDF.
    answer(&seen, second.filePath("view"), 4, true);
    QCOMPARE(real.exportFileName(nullptr, "n"), std::optional(ExportTarget{second.filePath("view.pdf"), true}));
    QCOMPARE(seen.filter, QStringLiteral("PDF 文档，仅当前视图 (*.pdf)"));

    answer(&seen, QString(), 0, false);
    QCOMPARE(real.exportFileName(nullptr, "n"), std::optional<ExportTarget>());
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
    set(0, "seID", "1", {});
    QTRY_COMPARE_WITH_TIMEOUT(c.form->Session1->settings().back().outcome, level::EchoVerdict::Unanswered, 3000);
    // Levels every 20 ms, a silence of more than three periods, a chunk of
    // two frames, more levels.
    auto levels = [&](double from, int n) {
        for (int i = 0; i < n; ++i) {
            c.receive(MakeReply("RFV", "01", QByteArray::number(from + i * 0.37, 'f', 2).rightJustified(6, '0')));
            QTest::qWait(20);
        }
    };
    levels(11, 15);
    QTest::qWait(700);
    c.receive(MakeReply("RFV", "01", "044.00") + MakeReply("RFV", "01", "095.03"));
    levels(21, 15);
    // The window shows none of it: panned far away.
    c.form->chtLineChart->setAxisRange(HistoryChart::BottomAxis, 5000, 5120);

    c.prompts.details = ReportDetails{
        QStringLiteral("华东水务有限公司"), QStringLiteral("二号泵站"), QStringLiteral("LT-0201"),
        QStringLiteral("SN 2026-0117"),     QStringLiteral("王工"),     QStringLiteral("阻尼系数改为 3\n上传间隔待查")};
    c.prompts.reportAs = dir.filePath("report.pdf");
    c.click("btnReport");
    QCOMPARE(c.prompts.failures, QStringList());
    QCOMPARE(c.prompts.messages.value(0), QStringLiteral("报告已生成"));
    QVERIFY2(c.prompts.reportOffered.value(0).startsWith(QStringLiteral("调试报告_")),
             qPrintable(c.prompts.reportOffered.value(0)));
    const QString pdf = *c.prompts.reportAs;

    // Every face is in the file, so it reads the same on any machine.
    const QStringList fonts = Poppler("pdffonts", {pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(!fonts.isEmpty());
    for (const QString &f : fonts)
        QVERIFY2(f.contains(QRegularExpression(QStringLiteral("\\syes\\s+(yes|no)\\s+yes\\s"))), qPrintable(f));

    // The figures are the journal's, counted here from its lines alone.
    const auto journalled = JournalRfvLevels(c.form->Journal1->files(), "01");
    QCOMPARE(journalled.size(), 32);
    double low = journalled[0].second, high = low, sum = 0;
    for (const auto &l : journalled) {
        low = std::min(low, l.second);
        high = std::max(high, l.second);
        sum += l.second;
    }
    QStringList logged; // the journal's TX and RX lines
    for (const QString &file : c.form->Journal1->files())
        logged << JournalEvents(file).filter(QRegularExpression(QStringLiteral("^(TX|RX) ")));
    const QString text = PdfText(pdf);
    const QRegularExpression pageLine(QStringLiteral("第 (\\d+) 页 共 (\\d+) 页"));
    const int pages = int(text.count(pageLine));
    QVERIFY2(pages >= 2, qPrintable(text));
    const QStringList wanted = {
        QStringLiteral("液位计调试报告"), QStringLiteral("生成时间 ") + QDate::currentDate().toString(Qt::ISODate),
        QStringLiteral("第 1 页 共 %1 页").arg(pages), QStringLiteral("第 %1 页 共 %1 页").arg(pages),
        // What the engineer typed, and what the journal says of the connection.
        QStringLiteral("客户 华东水务有限公司"), QStringLiteral("现场 二号泵站"), QStringLiteral("位号 LT-0201"),
        QStringLiteral("仪表序列号 SN 2026-0117"), QStringLiteral("调试人员 王工"),
        QStringLiteral("备注 阻尼系数改为 3 上传间隔待查"), QStringLiteral("串口 ") + c.peer->portPath(),
        QStringLiteral("波特率 9600"), QStringLiteral("仪表ID 01 调试日志"),
        QStringLiteral("调试日志 ") + QFileInfo(c.form->Journal1->path()).fileName(),
        // Each setting with its echo and what the echo said; the verdict and why.
        QStringLiteral("阻尼系数 3 SZN 000003 已确认"), QStringLiteral("自动上传间隔 5 SZN 000007 应答不符"),
        QStringLiteral("设备ID 1 — 无应答"),
        QStringLiteral("结论 不合格 自动上传间隔 5：应答不符（应答 SZN 000007） 设备ID 1：无应答 设置与应答"),
        // The figures.
        QStringLiteral("点数 %1").arg(journalled.size()), QStringLiteral("首点时间 ") + journalled.first().first,
        QStringLiteral("末点时间 ") + journalled.last().first, QStringLiteral("最小值 ") + Level(low),
        QStringLiteral("最大值 ") + Level(high), QStringLiteral("平均值 ") + Level(sum / double(journalled.size())),
        QStringLiteral("最后值 ") + Level(journalled.last().second), QStringLiteral("液位曲线"),
        QStringLiteral("液位 %"), QStringLiteral("通信记录（最后 %1 行）").arg(std::min<qsizetype>(40, logged.size()))};
    for (const QString &w : wanted)
        QVERIFY2(text.contains(w), qPrintable(w + QStringLiteral(" not in:\n") + text));

    // The chart: the whole history across the plot, panned away though it
    // is in the window, with the silence as a gap; found on its page
    // between its heading and its time axis's title.
    const QList<PdfWord> words = PdfWords(pdf);
    const PdfWord *heading = FindWord(words, QStringLiteral("液位曲线"));
    QVERIFY(heading);
    const PdfWord *axis = FindWord(words, QStringLiteral("时间"), heading->page);
    QVERIFY(axis && axis->box.top() > heading->box.bottom());
    const int dpi = 100;
    const QImage page = PdfPage(pdf, heading->page, dpi, dir.path());
    QVERIFY(!page.isNull());
    const double px = dpi / 72.0;
    const LineSpan line = BlueSpan(page, int(heading->box.bottom() * px), int(axis->box.top() * px));
    const int width = int((595 - 2 * 42.5) * px); // the page's text width
    QVERIFY2(line.width() > width * 8 / 10, qPrintable(QStringLiteral("%1 of %2").arg(line.width()).arg(width)));
    QVERIFY2(line.widestGap > line.width() / 5, qPrintable(QString::number(line.widestGap)));

    // The end of the log: TX blue and RX green, as in the window.
    const PdfWord *log = FindWord(words, QStringLiteral("通信记录（最后"));
    QVERIFY(log);
    const QImage logPage = log->page == heading->page ? page : PdfPage(pdf, log->page, dpi, dir.path());
    int blue = 0, green = 0;
    for (int y = int(log->box.bottom() * px); y < logPage.height(); ++y)
        for (int x = 0; x < logPage.width(); ++x) {
            blue += IsBlue(logPage.pixelColor(x, y));
            green += IsGreen(logPage.pixelColor(x, y));
        }
    QVERIFY2(blue > 100 && green > 100, qPrintable(QStringLiteral("blue %1, green %2").arg(blue).arg(green)));

    // A folder that is not there: a box naming the file and why, no file.
    c.prompts.reportAs = dir.filePath("missing/report.pdf");
    c.click("btnReport");
    QCOMPARE(c.prompts.failures.size(), 1);
    QVERIFY2(c.prompts.failures[0].startsWith(QStringLiteral("无法保存文件 \"%1\"：").arg(*c.prompts.reportAs)),
             qPrintable(c.prompts.failures[0]));
    // The details are offered again as they were answered, within the run.
    QCOMPARE(c.prompts.detailsOffered, (QList<ReportDetails>{ReportDetails{}, *c.prompts.details}));
}

void TestExport::reportDetailsDialog()
{
    // The real dialog: it shows what it is offered and gives back what is typed.
    Prompts real;
    const ReportDetails last{"客户甲", "现场乙", "LT-1", "SN-1", "张三", "第一行\n第二行"};
    std::optional<ReportDetails> got;
    QString seen;
    QTimer::singleShot(200, [&] {
        auto *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        auto *customer = dialog->findChild<QLineEdit *>(QStringLiteral("edtCustomer"));
        auto *note = dialog->findChild<QPlainTextEdit *>(QStringLiteral("edtNote"));
        if (!customer || !note)
            return;
        seen = customer->text() + QLatin1Char('|') + note->toPlainText();
        customer->setText(QStringLiteral("客户丙"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    got = real.reportDetails(nullptr, last);
    QCOMPARE(seen, QStringLiteral("客户甲|第一行\n第二行"));
    ReportDetails typed = last;
    typed.customer = QStringLiteral("客户丙");
    QCOMPARE(got, std::optional(typed));
    QTimer::singleShot(200, [] {
        if (QWidget *dialog = QApplication::activeModalWidget())
            QMetaObject::invokeMethod(dialog, "reject");
    });
    QCOMPARE(real.reportDetails(nullptr, last), std::optional<ReportDetails>());
}

void TestExport::reportOfAnEmptySession()
{
    // Nothing sent, nothing received, no port, no journal: the report says so.
    Console c(false);
    QTemporaryDir dir;
    c.prompts.reportAs = dir.filePath("empty.pdf");
    c.click("btnReport");
    QCOMPARE(c.prompts.failures, QStringList());
    const QString text = PdfText(*c.prompts.reportAs);
    for (const char *w : {"串口 （未打开）", "仪表ID （未收到应答）", "调试日志 （无）", "结论 不合格：没有仪表应答。",
                          "通信记录（最后 0 行）", "本次运行尚未打开串口，没有调试日志。", "第 1 页 共 1 页"})
        QVERIFY2(text.contains(QString::fromUtf8(w)),
                 qPrintable(QString::fromUtf8(w) + QStringLiteral(" not in:\n") + text));
    // Cancelled at the details: no file asked for, none written.
    c.prompts.details.reset();
    c.prompts.reportAs = dir.filePath("never.pdf");
    c.click("btnReport");
    QCOMPARE(c.prompts.reportOffered.size(), 1);
    QVERIFY(!QFileInfo::exists(*c.prompts.reportAs));
}

void TestExport::reportOfAJournalThatIsNone()
{
    // A journal that no longer reads as one is not made into a report.
    Console c;
    QTemporaryDir dir;
    c.open();
    c.receive(MakeReply("RFV", "01", "050.00"));
    c.form->Journal1->flush();
    const QString journal = c.form->Journal1->path();
    QFile f(journal);
    QVERIFY(f.open(QIODevice::Append));
    f.write("not a journal line\n");
    f.close();
    const int line = int(JournalLines(journal).size());
    c.prompts.reportAs = dir.filePath("report.pdf");
    c.click("btnReport");
    QCOMPARE(c.prompts.failures.size(), 1);
    QVERIFY2(c.prompts.failures[0].startsWith(QStringLiteral("无法读回调试日志：%1 第 %2 行：").arg(journal).arg(line)),
             qPrintable(c.prompts.failures[0]));
    QVERIFY(!QFileInfo::exists(*c.prompts.reportAs));
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
