#pragma once
// The rank chooser: lists the rank lists of the groups "官方", "特色" and
// "场景" of a rank menu; the user selects some and confirms, and the window
// then holds the ids of the selected rank lists.

#include "rankmenu.h"

#include "geometrydialog.h"

#include <QDialog>
#include <QSet>
#include <QStringList>

#include <memory>

namespace Ui {
class RankWnd;
}

class RankWnd : public GeometryDialog<QDialog>
{
    Q_OBJECT

public:
    // Role under which column 0 of a row holds the rank list's sourceid.
    static constexpr int SourceIdRole = Qt::UserRole + 10;

    explicit RankWnd(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~RankWnd() override;

    void setRankMenu(const RankMenu &menu);
    const RankMenu &rankMenu() const;
    // Fills the list anew from the rank menu, in the menu's order.
    void fillRankList();

    // Ids of the rank lists selected when the user confirmed; empty before.
    QSet<QString> selectedIds() const;
    // The same ids in the order of the list (each once).
    QStringList selectedIdList() const;

public slots:
    void onAddRankTask();

private:
    static bool isListedGroup(const QString &group);

    std::unique_ptr<Ui::RankWnd> ui;
    RankMenu m_rankMenu;
    QStringList m_selectedIds;
};
