#pragma once

// A number box that the user changes only by stepping: arrow keys, the two
// arrow buttons and the wheel step by 1, Page Up/Down and Ctrl+wheel by 10.
// Typing, paste, cut, Delete and drops are refused.
//
// Unlike a spin box it keeps whatever text the program puts in (a value
// loaded from config.xml may be "0" or "abc"), and that raw text is what
// others read. Only a step or the focus moving to another control reads the
// text as a number (not a number counts as the minimum, an empty text as
// well), limits it to the range and writes it back; the window losing the
// focus, or a menu opening, leaves the text alone.
//
// Screen readers meet it as a spin box with its value, its range and two
// named arrow buttons, and can step it.

#include <QLineEdit>

class QToolButton;

class SpinEdit : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int smallStep = 1;
    static constexpr int largeStep = 10;

    explicit SpinEdit(QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    // The text read as a number and limited to the range; the text stays.
    int value() const;

    // Steps from value() by `steps` and writes the limited result.
    void stepBy(int steps);

    // Writes value() back as a whole number, as moving the focus on does.
    void settleText();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *makeArrowButton(Qt::ArrowType arrow, int steps);
    void placeArrowButtons();

    QToolButton *m_up;
    QToolButton *m_down;
    int m_minimum = 1;
    int m_maximum = 10000;
    int m_wheelAngle = 0; // eighths of a degree not yet turned into a step
};
