// An integer field with arrows whose value is whatever integer its text
// spells (the minimum when it spells none), so a timer can see what the
// operator is typing. Typing is limited to digits, signs and the decimal
// separator, up to MaxLength characters; pasted text is not filtered. Out
// of range values are pulled to the nearer bound when the focus moves to
// another control of the window.
#pragma once

#include <QAbstractSpinBox>

class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    // For the form: the design's range, step, length and value.
    Q_PROPERTY(int MinValue MEMBER MinValue)
    Q_PROPERTY(int MaxValue MEMBER MaxValue)
    Q_PROPERTY(int Increment MEMBER Increment)
    Q_PROPERTY(int MaxLength MEMBER MaxLength)
    Q_PROPERTY(int Value READ Value WRITE setValue)

public:
    explicit TSpinEdit(QWidget *parent = nullptr);

    int MinValue = 0;
    int MaxValue = 100;
    int Increment = 1;
    int MaxLength = 0; // 0: no limit on typed characters

    int Value() const;
    void setValue(int v);
    QString text() const;
    void setText(const QString &t);

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &) const override {}

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

// The integer a text spells, as a spin field reads it.
bool SpinTextToInt(const QString &text, int *value);
