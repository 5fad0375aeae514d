#pragma once

// A titled group of radio buttons laid out in columns, with one selected item
// or none. Once an item is selected the user can move the selection but not
// clear it; only the program can (setItemIndex(-1)).

#include "main/ui/flatgroupbox.h"

#include <QStringList>

class QButtonGroup;
class QRadioButton;

class RadioGroup : public FlatGroupBox {
    Q_OBJECT

public:
    RadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent = nullptr);

    int count() const;
    QRadioButton *item(int index) const;

    // -1 when nothing is selected.
    int itemIndex() const;
    // An index outside the items selects nothing.
    void setItemIndex(int index);

Q_SIGNALS:
    void itemIndexChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QButtonGroup *m_buttons;
    int m_columns;
};
