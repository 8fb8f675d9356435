// A console window on the offscreen platform, with its boxes answered by
// the test and, where asked, a real pseudo-terminal as the gauge's end
// (under Wine one that the Linux side lends, on a COM port of the prefix).
#pragma once

#include "gauge.h"
#include "historychart.h"
#include "prompts.h"
#include "pty.h"
#include "replies.h"
#include "spinedit.h"
#include "ui.h"
#include "uUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>

class RecordingPrompts : public Prompts {
public:
    QStringList messages, failures;
    std::optional<QString> saveAs;
    std::function<void()> duringBox;  // runs while a box is "open"
    QList<qint64> openedAt, closedAt; // ms since the prompts were installed, per box of either kind

    RecordingPrompts() { clock_.start(); }
    void message(QWidget *, const QString &text) override { box(messages, text); }
    void failure(QWidget *, const QString &text) override { box(failures, text); }
    std::optional<QString> saveFileName(QWidget *) override { return saveAs; }
    std::optional<QString> exportAs; // the export dialog's answer
    bool exportViewOnly = false;     // with it, 仅当前视图
    QStringList exportOffered;       // the names it was offered
    std::optional<ExportTarget> exportFileName(QWidget *, const QString &baseName) override
    {
        exportOffered << baseName;
        return exportAs ? std::optional<ExportTarget>(ExportTarget{*exportAs, exportViewOnly}) : std::nullopt;
    }
    std::optional<ReportDetails> details = ReportDetails{}; // the report's details dialog's answer
    QList<ReportDetails> detailsOffered;
    std::optional<ReportDetails> reportDetails(QWidget *, const ReportDetails &last) override
    {
        detailsOffered << last;
        return details;
    }
    std::optional<QString> reportAs;
    QStringList reportOffered;
    std::optional<QString> reportFileName(QWidget *, const QString &baseName) override
    {
        reportOffered << baseName;
        return reportAs;
    }
    std::optional<QString> planAs; // the plan to load
    std::optional<QString> planFileName(QWidget *) override { return planAs; }
    bool boxOpen() const { return openedAt.size() > closedAt.size(); }

private:
    void box(QStringList &shown, const QString &text)
    {
        shown << text;
        openedAt << clock_.elapsed();
        if (duringBox)
            duringBox();
        closedAt << clock_.elapsed();
    }
    QElapsedTimer clock_;
};

struct Console {
    RecordingPrompts prompts;
    std::unique_ptr<PseudoTerminal> peer;
    std::unique_ptr<TForm2> form;
    std::unique_ptr<ThelpForm> help;

    explicit Console(bool withPeer = true)
    {
        Prompts::install(&prompts);
        if (withPeer) {
            peer = std::make_unique<PseudoTerminal>();
            if (!peer->open(nullptr))
                qFatal("no pseudo-terminal");
            SetExtraPortName(peer->portPath());
        } else {
            SetExtraPortName({});
        }
        form = std::make_unique<TForm2>();
        help = std::make_unique<ThelpForm>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("window not shown");
        if (withPeer)
            form->cbbCom->setCurrentIndex(form->cbbCom->findText(peer->portPath()));
    }
    ~Console()
    {
        form.reset();
        help.reset();
        Prompts::install(nullptr);
        SetExtraPortName({});
    }

    template <class T = QWidget>
    T *w(const char *name) const
    {
        T *found = form->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    void click(const char *button) { QTest::mouseClick(w<QAbstractButton>(button), Qt::LeftButton); }
    void open()
    {
        click("btnOpen");
        QVERIFY(form->PortOpen);
    }
    // Periodic reading every `period` ms, started as the operator does.
    void startPeriodicReading(const char *period = "100")
    {
        if (!form->chkTmrRead->isChecked())
            click("chkTmrRead");
        form->seReadInterval->setText(QString::fromLatin1(period));
        click("btnRead");
    }
    QString panel(int i) const { return form->StatusPanels[size_t(i)]->text(); }
    QStringList logLines() const
    {
        QStringList lines = form->edtInfo->toPlainText().split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        return lines;
    }
    // Bytes the gauge's end has received, waiting up to ms for at least n.
    QByteArray sent(int n, int ms = 2000)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < n && t.elapsed() < ms) {
            QTest::qWait(5);
            got += peer->readAvailable();
        }
        QTest::qWait(20);
        return got + peer->readAvailable();
    }
    void receive(const QByteArray &chunk)
    {
        // No reply comes sooner than the pause that ends its chunk.
        const auto &waiting = form->Session1->pairing().open();
        if (!waiting.empty())
            std::this_thread::sleep_until(waiting.back().at + std::chrono::milliseconds(int(level::ChunkPauseMs)));
        // As the connection does: a failure goes to the top-level report.
        Guarded([&] { form->Comm1DataReceived(form->Comm1, chunk.constData(), quint16(chunk.size())); });
    }
};
