// The tray's list of recent articles.

#include "main/ui/recentmenu.h"

#include "common/base/textrules.h"
#include "common/widgets/webaddress.h"
#include "main/ui/formtexts.h"

#include <QAction>

namespace {

// A menu as wide as the screen helps nobody; the whole title is in the tip.
constexpr qsizetype blogNameShown = 16;
constexpr qsizetype titleShown = 40;

QString shortened(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    qsizetype cut = length - 1;
    if (text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

QString outcomeText(NoteOutcome outcome)
{
    switch (outcome) {
    case NoteOutcome::Started:
        return {}; // nothing heard yet: waiting for quiet, or just started
    case NoteOutcome::Shown:
        return FormText::recentNoteShown;
    case NoteOutcome::GaveWay:
        return FormText::recentNoteGaveWay;
    case NoteOutcome::NotStarted:
        return FormText::recentNoteNotStarted;
    }
    return {};
}

// Titles and names come from feeds: one of them must not make an item's
// ampersand a shortcut key, nor break the item over lines.
QString asItemText(QString text)
{
    for (QChar &c : text) {
        if (c < u' ' || c == u'\x7f' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace

RecentArticlesMenu::RecentArticlesMenu(QMenu *parent, RecentArticles list)
    : QMenu(FormText::trayRecentArticles, parent), m_list(std::move(list))
{
    setToolTipsVisible(true);
    connect(this, &QMenu::aboutToShow, this, &RecentArticlesMenu::refresh);
    connect(parent, &QMenu::aboutToShow, this, &RecentArticlesMenu::refresh);
    refresh();
}

QString RecentArticlesMenu::itemText(const RecentArticle &article, const QDate &today)
{
    const QDateTime local = article.announced.toLocalTime();
    QString when = local.toString(QStringLiteral("HH:mm"));
    if (local.date() != today)
        when = local.toString(FormText::recentDayFormat) + u' ' + when;
    return asItemText(when + u' ' + shortened(article.blogName, blogNameShown) + u'：'
        + shortened(article.title, titleShown) + outcomeText(article.outcome));
}

void RecentArticlesMenu::refresh()
{
    clear();
    const QList<RecentArticle> articles = m_list.articles();
    if (articles.isEmpty()) {
        addAction(FormText::trayNoRecentArticles)->setEnabled(false);
        return;
    }
    const QDate today = QDate::currentDate();
    for (const RecentArticle &article : articles) {
        QAction *item = addAction(itemText(article, today));
        item->setToolTip(article.title + u'\n' + article.link);
        // The note's Visit opens the link, or the title when there is no
        // link; only a web address is ever handed to the browser.
        const QString target = trimBlanks(article.link).isEmpty() ? article.title : article.link;
        connect(item, &QAction::triggered, this, [target] { openWebAddress(target); });
    }
}
