// Drives the console against the simulated gauge on a real X display and
// takes the pictures for the README: scripts/screenshots.
#include "buschart.h"
#include "frmBus.h"
#include "prompts.h"
#include "replies.h"
#include "savefile.h"
#include "sim.h"
#include "spinedit.h"
#include "ui.h"
#include "uUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

QString OutDir;

void Shoot(const char *name)
{
    QTest::qWait(400);
    const QString file = OutDir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (QProcess::execute("import", {"-window", "root", file}) != 0)
        qFatal("import failed for %s", qPrintable(file));
    std::printf("%s\n", qPrintable(file));
}

void Click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton); }

} // namespace

int main(int argc, char **argv)
{
    // Argument: the folder for the pictures; the gauge runs in this process.
    int n = 1;
    LevelApplication app(n, argv);
    GaugeThread gauge; // as level-console --simulate runs it
    QString error;
    if (!gauge.start(&error))
        qFatal("no simulated gauge: %s", qPrintable(error));
    SetExtraPortName(gauge.portPath());
    OutDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");

    TForm2 form;
    ThelpForm help;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1; // nothing painted, nothing to measure
    Shoot("start");

    form.cbbCom->setCurrentIndex(form.cbbCom->findText(gauge.portPath()));
    Click(form.btnOpen);
    Click(form.btnRead);
    QTest::qWait(300);
    Shoot("open");

    Click(form.btn3);
    Shoot("help");
    help.hide();

    form.cbb1->setCurrentIndex(1);
    form.seDamping->setText("2");
    Click(form.btnSet);
    Click(form.chkTmrRead);
    form.seReadInterval->setText("100");
    form.trckbr1->setValue(3);
    Click(form.btnRead);
    QTest::qWait(32000); // a few hundred points
    // Between a request and its reply the readouts stand empty: wait for one.
    for (int i = 0; i < 400 && !form.lblValue->text().endsWith(QLatin1String(" %")); ++i)
        QTest::qWait(5);
    Click(form.btnRead);
    Shoot("reading");

    // The first two pages of the report that 生成报告 writes for this
    // session, side by side.
    {
        QTemporaryDir scratch;
        const QString pdf = scratch.filePath("report.pdf");
        const ReportDetails details{
            QStringLiteral("华东水务有限公司"), QStringLiteral("二号泵站"), QStringLiteral("LT-0201"),
            QStringLiteral("SN 2026-0117"),     QStringLiteral("王工"),     QStringLiteral("阻尼系数改为 2。")};
        const QString why = SaveFileContent(pdf, ReportPdf(form.ReportNow(details)));
        if (!why.isEmpty())
            qFatal("no report: %s", qPrintable(why));
        if (QProcess::execute("pdftoppm", {"-png", "-r", "80", "-f", "1", "-l", "2", pdf, scratch.filePath("page")}) !=
            0)
            qFatal("pdftoppm failed");
        const QImage first(scratch.filePath("page-1.png")), second(scratch.filePath("page-2.png"));
        QImage both(first.width() + second.width() + 12, std::max(first.height(), second.height()),
                    QImage::Format_RGB32);
        both.fill(QColor(128, 128, 128));
        QPainter painter(&both);
        painter.drawImage(0, 0, first);
        painter.drawImage(first.width() + 12, 0, second);
        painter.end();
        const QString png = OutDir + QStringLiteral("/report.png");
        if (!both.save(png))
            qFatal("cannot write %s", qPrintable(png));
        std::printf("%s\n", qPrintable(png));
    }

    // 导出曲线 offers CSV, PNG and PDF under a name with the date and time.
    QTimer::singleShot(800, [] {
        Shoot("export");
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    Click(form.btnExportChart);

    // A CFV reply whose value is no hex number reaches the error report.
    QTimer::singleShot(800, [] {
        Shoot("cfv-error");
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    const QByteArray bad = MakeReply("CFV", "01", "00G123");
    QTimer::singleShot(0, [&] { Guarded([&] { form.Comm1DataReceived(form.Comm1, bad.constData(), 16); }); });
    QTest::qWait(2000);

    // The 总线 page: a scan of a bus of gauges, two of which share ID 5.
    SimOptions busOptions;
    busOptions.ids = {3, 5, 7, 5, 12, 16};
    GaugeThread bus(busOptions);
    if (!bus.start(&error))
        qFatal("no simulated bus: %s", qPrintable(error));
    SetExtraPortName(bus.portPath());
    Click(form.btnOpen);
    Click(form.btn4);
    form.cbbCom->setCurrentIndex(form.cbbCom->findText(bus.portPath()));
    Click(form.btnOpen);
    TBusPage &page = *form.Bus1;
    form.PageControl1->setCurrentWidget(&page);
    page.seScanTo->setValue(20);
    Click(page.btnScan);
    while (page.busy())
        QTest::qWait(50);
    Click(form.btnClearChart);
    Shoot("bus-scan");

    // Rounds of reading: a curve per gauge, the one chosen also on the single chart.
    page.tblGauges->selectRow(2);
    page.tblGaugesChosen(2);
    page.tabBus->setCurrentWidget(page.tabWatch);
    page.seWatchPeriod->setValue(200);
    Click(page.btnWatch);
    QTest::qWait(40000);
    Click(page.btnWatch);
    Shoot("bus-watch");

    // Commissioning on a production line: the second gauge under way.
    SimOptions lineOptions;
    lineOptions.line = 3;
    lineOptions.delayMs = 300; // a gauge that takes its time, so that a row is seen under way
    GaugeThread line(lineOptions);
    if (!line.start(&error))
        qFatal("no simulated line: %s", qPrintable(error));
    SetExtraPortName(line.portPath());
    Click(form.btnOpen);
    Click(form.btn4);
    form.cbbCom->setCurrentIndex(form.cbbCom->findText(line.portPath()));
    Click(form.btnOpen);
    page.tabBus->setCurrentWidget(page.tabPlan);
    const QList<QStringList> plan{{"21", "3", "0"}, {"22", "3", "0"}, {"23", "5", ""}};
    page.tblPlan->setRowCount(int(plan.size()));
    for (int r = 0; r < int(plan.size()); ++r)
        for (int c = 0; c < 3; ++c)
            page.tblPlan->setItem(r, c, new QTableWidgetItem(plan[r][c]));
    page.chkAuto->setChecked(true);
    Click(page.btnCommission);
    while (page.busy() && !(page.commissioning()->current() == 1 && page.commissioning()->rows()[1].started))
        QTest::qWait(5);
    QTest::qWait(60);
    Shoot("bus-commission");
    while (page.busy())
        QTest::qWait(50);
    return 0;
}
