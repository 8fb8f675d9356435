/*
 * Keeps the number nowhere but in the line edit's text: Value parses it afresh on each call, and
 * stepping and the arrows' state build on that. Typed keys are filtered before the base class sees
 * them, since validate accepts everything. setValue clamps but setText does not, so out of range
 * text can stand until a step or a move of the focus.
 */
#include "spinedit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <charconv>

bool SpinTextToInt(const QString &text, int *value)
{
    const QByteArray t = text.trimmed().toLatin1();
    const char *first = t.constData();
    const char *last = first + t.size();
    // from_chars takes a minus but no plus, so the plus is skipped first: "+12" gives 12.
    if (first != last && *first == '+')
        ++first;
    int v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v);
    // The number must reach the end of the text: "12.5" stops at the point and fails. On failure
    // *value stays untouched.
    if (t.isEmpty() || ec != std::errc() || ptr != last)
        return false;
    *value = v;
    return true;
}

TSpinEdit::TSpinEdit(QWidget *parent) : QAbstractSpinBox(parent)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    setAccelerated(false);
}

int TSpinEdit::Value() const
{
    int v = 0;
    return SpinTextToInt(lineEdit()->text(), &v) ? v : MinValue;
}

void TSpinEdit::setValue(int v) { lineEdit()->setText(QString::number(std::clamp(v, MinValue, MaxValue))); }

QString TSpinEdit::text() const { return lineEdit()->text(); }
void TSpinEdit::setText(const QString &t) { lineEdit()->setText(t); }

void TSpinEdit::stepBy(int steps)
{
    // In 64 bits, so that a large step cannot overflow before the clamp: 98 plus 5 steps of 1 is
    // 103, set as 100 when that is the maximum.
    const qint64 next = qint64(Value()) + qint64(steps) * Increment;
    setValue(static_cast<int>(std::clamp<qint64>(next, MinValue, MaxValue)));
    lineEdit()->selectAll();
}

QValidator::State TSpinEdit::validate(QString &, int &) const
{
    // Anything may stand in the field; typed keys are filtered on their own.
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const
{
    const int v = Value();
    StepEnabled e = StepNone;
    if (v < MaxValue)
        e |= StepUpEnabled;
    if (v > MinValue)
        e |= StepDownEnabled;
    return e;
}

void TSpinEdit::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    // Backspace, Enter and shortcuts are not printable text, so they skip both checks below.
    const bool printable =
        !typed.isEmpty() && typed.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (printable) {
        const QString sep = QLocale().decimalPoint();
        for (const QChar c : typed)
            if (!c.isDigit() && c != u'+' && c != u'-' && QString(c) != sep) {
                event->ignore();
                return;
            }
        // Selected text is about to be replaced, so it does not count: with MaxLength 3 and "123"
        // selected, typing 4 gives 3 - 3 + 1 = 1 and passes.
        const int selected = int(lineEdit()->selectedText().size());
        if (MaxLength > 0 && lineEdit()->text().size() - selected + typed.size() > MaxLength) {
            event->ignore();
            return;
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent *event)
{
    // Only when the operator moves on to another control: a box, a popup or
    // another window taking the focus must not change the number being typed.
    // (While a popup is open, the focus moving inside it comes with other reasons.)
    const Qt::FocusReason why = event->reason();
    const bool leftForWindow = why == Qt::ActiveWindowFocusReason || why == Qt::PopupFocusReason ||
                               why == Qt::MenuBarFocusReason || QApplication::activePopupWidget();
    int v = 0;
    // Text that spells no integer is left standing, though Value reads it as MinValue.
    if (!leftForWindow && SpinTextToInt(lineEdit()->text(), &v) && (v < MinValue || v > MaxValue))
        setValue(v);
    QAbstractSpinBox::focusOutEvent(event);
}
