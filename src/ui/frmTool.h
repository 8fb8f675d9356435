// The operator console's main window.
#pragma once

#include "journal.h"
#include "logedit.h"
#include "logformat.h"
#include "protocol.h"
#include "report.h"
#include "tcomm.h"
#include "ui_frmTool.h"

#include <QMainWindow>

#include <array>
#include <optional>
#include <vector>

class QTimer;

// The controls, with their names and places, come from the form frmTool.ui.
class TForm2 : public QMainWindow, public Ui::frmTool {
    Q_OBJECT

public:
    static constexpr int MaxChunkLength = 126;
    static constexpr int MaxHistoryPoints = 86400;
    static constexpr int PointsPerZoomStep = 120;
    static constexpr int MaxLogLines = 2000;
    static constexpr int EchoWaitMs = 1000;

    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // Fields, in the order the design gives them.
    std::array<std::uint8_t, 256> RxChunk{};
    qint32 TxCount = 0;
    qint32 RxCount = 0;
    bool PortOpen = false;
    QString CommandKeyword;
    std::vector<double> LevelHistory = std::vector<double>(MaxHistoryPoints + 1); // 690 KB: never on a stack
    // When each history point arrived, ms since the epoch; indexed as LevelHistory.
    std::vector<qint64> LevelTimes = std::vector<qint64>(MaxHistoryPoints + 1);
    qint32 PointCount = 0;

    // Beside the form's controls: the status bar's panels and the components.
    std::array<QLabel *, 5> StatusPanels;
    TComm *Comm1;
    QTimer *tmr1, *tmrRead;
    // Beside the design: the session journal, from each open of the port.
    Journal *Journal1;

    // Connection (port list, open and close).
    void RefreshPortList();
    void SetPortOpen(bool Open);
    void UpdateControls();
    void btnOpenClick();
    void btnCloseClick();
    void btn4Click();

    // Traffic log.
    void LogTx(bool hex);
    void LogRx(bool hex);
    void AppendLogLine(const QString &text, const QColor &colour);
    void btnClearClick();
    void FormKeyDown(int &Key, Qt::KeyboardModifiers Shift);
    void btnSaveClick();
    int LogLineCount() const;

    // Requests.
    void SendSetting();
    void SendRead();
    void btnSetClick();
    void btnReadClick();
    void tmrReadTimer();
    void chkTmrReadClick();

    // Replies, level display and history.
    void Comm1DataReceived(QObject *Sender, const char *Buffer, quint16 BufferLength);
    void ShowReply(const level::ReplyFrame &frame);
    void AddHistoryPoint(double lv);
    void PlotPoint();
    void ResetChart();
    void trckbr1Change();
    void btnClearChartClick();
    void btnExportChartClick();
    // The history as CSV (levelcsv.h), points 1 to PointCount.
    QByteArray HistoryCsv() const;

    // The commissioning report (report.h) of 生成报告.
    void btnReportClick();
    ReportContent ReportNow() const;
    // Each setting sent and what answered it, the latest MaxSettingsKept.
    static constexpr int MaxSettingsKept = 1000;
    static constexpr int ReportLogLines = 40; // the end of the log in the report
    enum class SettingOutcome { Waiting, Confirmed, Differs, Unanswered };
    struct SentSettingRecord {
        qint64 sentMs;
        QString keyword;
        qint32 value;
        QString echo; // code and value of the echo
        SettingOutcome outcome = SettingOutcome::Waiting;
    };
    std::vector<SentSettingRecord> SettingsSent;

    // Start-up, clock, help.
    void FormShow();
    void tmr1Timer();
    void btn3Click();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static inline const QString OpenCaption = QStringLiteral("打开串口");
    static inline const QString CloseCaption = QStringLiteral("关闭串口");
    static inline const QString ReadCaption = QStringLiteral("读取");
    static inline const QString StopCaption = QStringLiteral("停止读取");

    // The form, and what it cannot hold: in frmTool_layout.cpp.
    void buildWindow();
    void fitLabels();

    void connectHandlers();
    bool CheckDeviceId();
    void SendRequest(const QString &keyword);
    void JournalFailed(const QString &reason);
    int SelectedSetting() const;
    void ApplyZoomStep();

    // Beyond the design, in status panel 0: whether a setting's echo
    // confirms it, and (in its tooltip) how long the last answer took.
    void ShowStatus(const QString &text);
    void NoteAnswer(level::RequestPairing::Clock::time_point at, const level::ReplyFrame &frame);
    EchoVerdict CheckSettingEcho(const level::ReplyFrame &frame);
    void tmrEchoTimer();
    QTimer *tmrEcho;
    std::optional<level::SentSetting> awaitedEcho_;
    level::RequestPairing pairing_{level::ChunkPauseMs, EchoWaitMs};
    QString lastReplyId_; // the ID of the last valid reply, as lblID showed it
    void SettleSetting(SettingOutcome outcome, const QString &echo = {});

    // Beyond the design: a port that hangs up while open (an adapter
    // unplugged) shows the red lamp and comes back on its own, with a grey
    // log line and the news in status panel 0 each time.
    void Comm1HungUp();
    void Comm1Reopened();
    void ShowLinkStatus(const QString &text);
    void LinkChanged(bool lost, const QString &text);
    bool linkLost_ = false;
    QString linkStatus_; // what the link last wrote into panel 0

    bool shown_ = false;
    bool byTick_ = false; // a tmrRead tick is sending, not the operator
    // Why the log and the history are being cleared, for the journal.
    const char *clearWhy_ = nullptr;
    char decimalSeparator_ = '.';
};

extern TForm2 *Form2;
