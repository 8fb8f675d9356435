// The console's second page, 总线: many gauges on the one line. Its
// controls come from the form frmBus.ui; what it does is the session's
// (BusScan, BusWatch, Commissioning, BusTable), and the page shows it.
#pragma once

#include "busscan.h"
#include "bustable.h"
#include "buswatch.h"
#include "commissioning.h"
#include "ui_frmBus.h"

#include <QWidget>

#include <deque>
#include <memory>

class QComboBox;
class TSpinEdit;

class TBusPage : public QWidget, public Ui::frmBus {
    Q_OBJECT

public:
    // The window's controls a chosen gauge sets: the ID that 协议1 talks to
    // and the baud rate shown.
    struct Window {
        TSpinEdit *seID;
        QComboBox *cbbBaud;
    };

    TBusPage(GaugeSession &session, Window window, QWidget *parent = nullptr);
    ~TBusPage() override;

    // The window's port opened or closed: what runs on the page stops with it.
    void setPortOpen(bool open);
    // A scan, a round of reading or commissioning is under way.
    bool busy() const;
    // The reply is the page's: it came while the page runs, or it answers
    // one of the page's requests (the last read of a round that was stopped).
    bool owns(const DecodedReply &reply) const;

    BusTable table;
    BusWatch *const watch;
    BusScan *scan() const { return scan_.get(); }
    Commissioning *commissioning() const { return commissioning_.get(); }

    void btnScanClick();
    void btnScanStopClick();
    void btnWatchClick();
    void tblGaugesChosen(int row);
    void btnPlanLoadClick();
    void btnPlanAddClick();
    void btnPlanRemoveClick();
    void btnCommissionClick();
    void btnNextGaugeClick();
    void btnCommissionStopClick();

signals:
    // The page reopened the port at another baud rate and it did not open.
    void portFailed(const QString &why);

private:
    void connectHandlers();
    void updateControls();
    void showGauge(std::size_t row);
    void followScan(BusScan *scan);
    void scanFinished(BusScan::End end, const QString &why);
    void watchAnswered(std::int32_t id, const DecodedReply &reply);
    void showPlanRow(std::size_t row);
    void commissioningFinished(Commissioning::End end, const QString &why);
    void setPlanInfo(const QString &text);
    QList<QStringList> planCells() const;

    GaugeSession &session_;
    Window window_;
    std::deque<std::uint64_t> requests_; // the page's latest, oldest first
    std::unique_ptr<BusScan> scan_;
    std::unique_ptr<Commissioning> commissioning_;
    bool portOpen_ = false;
    char decimalSeparator_ = '.';
};
