#include "rankwnd.h"
#include "ui_rankwnd.h"

#include "geometry.h"

#include <QTreeWidgetItem>

RankWnd::RankWnd(QWidget *parent, Qt::WindowFlags flags)
    : GeometryDialog<QDialog>(parent, flags)
    , ui(std::make_unique<Ui::RankWnd>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    restoreWindowGeometry(this);
    connect(ui->btAddRankTask, &QPushButton::clicked, this, &RankWnd::onAddRankTask);
}

RankWnd::~RankWnd() = default;

void RankWnd::setRankMenu(const RankMenu &menu)
{
    m_rankMenu = menu;
}

const RankMenu &RankWnd::rankMenu() const
{
    return m_rankMenu;
}

bool RankWnd::isListedGroup(const QString &group)
{
    return group == QStringLiteral("官方") || group == QStringLiteral("特色") || group == QStringLiteral("场景");
}

void RankWnd::fillRankList()
{
    ui->twRankList->clear();
    for (const RankMenuItem &item : qAsConst(m_rankMenu.items)) {
        if (!isListedGroup(item.group))
            continue;
        auto *row = new QTreeWidgetItem(ui->twRankList);
        row->setText(0, item.group);
        row->setText(1, item.name);
        row->setData(0, SourceIdRole, item.sourceid);
    }
}

QSet<QString> RankWnd::selectedIds() const
{
    return QSet<QString>(m_selectedIds.cbegin(), m_selectedIds.cend());
}

QStringList RankWnd::selectedIdList() const
{
    return m_selectedIds;
}

void RankWnd::onAddRankTask()
{
    m_selectedIds.clear();
    // Walk the rows rather than selectedItems() so that the ids come in list
    // order whatever order the user selected them in.
    for (int i = 0; i < ui->twRankList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = ui->twRankList->topLevelItem(i);
        if (!row->isSelected())
            continue;
        const QString id = row->data(0, SourceIdRole).toString().simplified();
        // A row without an id names no rank list a task could be made for.
        if (!id.isEmpty() && !m_selectedIds.contains(id))
            m_selectedIds.append(id);
    }
    accept();
}
