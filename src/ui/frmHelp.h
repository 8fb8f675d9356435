// The help window: a short usage guide, shown on demand, hidden on close.
#pragma once

#include <QWidget>

class QTextEdit;

class ThelpForm : public QWidget {
    Q_OBJECT

public:
    explicit ThelpForm(QWidget *parent = nullptr);

    // Shows the window and brings it to the front; centred the first time.
    void showHelp();
    QTextEdit *edt1;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool shownBefore_ = false;
};

extern ThelpForm *helpForm;

// The help text, one paragraph a line: the usage help, and below it, after
// an empty line, what this tool adds.
QStringList HelpLines();
QStringList ToolHelpLines();
