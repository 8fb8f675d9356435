// The console against `levelctl simulate` running as a process of its own,
// for the soak and the benchmarks.
#pragma once

#include "ui.h"
#include "uUtils.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

// Starts the simulated gauge and lists its port; empty if it did not start.
inline QString StartGauge(QProcess &sim, const QStringList &options = {})
{
    sim.setStandardErrorFile(QProcess::nullDevice());
    sim.start(QCoreApplication::applicationDirPath() + "/../src/cli/levelctl", QStringList{"simulate"} + options);
    if (!sim.waitForReadyRead(5000))
        return {};
    const QString port = QString::fromLatin1(sim.readLine()).trimmed();
    SetExtraPortName(port);
    return port;
}

// Shows the window and opens the port as the operator does; false if the
// window never got painted.
inline bool ShowAndOpen(TForm2 &form, const QString &port)
{
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return false;
    form.cbbCom->setCurrentIndex(form.cbbCom->findText(port));
    form.btnOpen->click();
    return true;
}
