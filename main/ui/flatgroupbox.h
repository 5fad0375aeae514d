#pragma once

// A group box drawn flat: one thin line around it whose top runs through the
// middle of the caption. Unlike the styles' own group boxes it reserves no
// band above the frame, so children placed by pixel position sit inside it.

#include <QGroupBox>

class FlatGroupBox : public QGroupBox {
    Q_OBJECT

public:
    explicit FlatGroupBox(const QString &title, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
