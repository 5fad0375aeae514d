#pragma once

// A label that is a link: underlined, in the highlight colour, with a hand
// cursor; a click opens its target (its address, or its text when it has no
// address) in the browser, after which it is drawn in purple. Screen readers
// see a link named by its text that they can press.

#include <QLabel>

class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(QWidget *parent = nullptr);
    LinkLabel(const QString &text, const QString &url, QWidget *parent = nullptr);

    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    bool isVisited() const { return m_visited; }

    // The address a click would open: the URL unless it is blank after
    // trimming, else the text; empty when both are blank.
    QString target() const;

    // Opens the target, as a click does. Returns whether it was opened.
    bool activate();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyColour();

    QString m_url;
    bool m_visited = false;
};
