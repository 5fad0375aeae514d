#pragma once

// The tray menu's list of the articles announced lately, newest first: the
// time, the blog, the title and what became of the note. Choosing one opens
// its link in the browser, as the note's Visit does. It is read afresh from
// the working folder's list each time the menu opens, since the worker and
// the notes add to it meanwhile.

#include "statefiles/recentarticles.h"

#include <QMenu>

class RecentArticlesMenu : public QMenu {
    Q_OBJECT

public:
    // `parent` is the menu it belongs to, whose opening brings it up to date
    // too: some trays never say a submenu is about to open.
    explicit RecentArticlesMenu(QMenu *parent, RecentArticles list = RecentArticles());

    // Rebuilds the items from the list's file.
    void refresh();

    // The item's text for an article; `today` is the local date it is shown on.
    static QString itemText(const RecentArticle &article, const QDate &today);

private:
    RecentArticles m_list;
};
