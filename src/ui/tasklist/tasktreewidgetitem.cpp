/*
 * Writes the state of one task into the cells of its row. The remark is put together from up to
 * three parts: the failure note, the task's result message and a catalog's song counts. A start
 * clears what the last run left, progress reports lay a bar over the state cell and fill the
 * remark with bytes and speed, and the end takes the bar away and writes the result. The parent
 * and child queries answer from the tree item's own links, so the tree structure is not stored
 * twice.
 */
#include "tasktreewidgetitem.h"

#include "articletask.h"
#include "catalogtask.h"
#include "utils.h"

#include <QProgressBar>
#include <QTreeWidget>

// Type 0 is what rowOfItem tests before its static_cast.
TaskTreeWidgetItem::TaskTreeWidgetItem()
    : QTreeWidgetItem(0)
{
}

TaskTreeWidgetItem::~TaskTreeWidgetItem() = default;

void TaskTreeWidgetItem::setTask(BaseTask *newTask)
{
    TaskRow::setTask(newTask);
    // Linked through the member after the base call, so a row left without a task dereferences
    // nothing.
    if (task)
        task->item = this;
}

namespace {

TaskTreeWidgetItem *rowOfItem(QTreeWidgetItem *item)
{
    return item && item->type() == 0 ? static_cast<TaskTreeWidgetItem *>(item) : nullptr;
}

} // namespace

TaskRow *TaskTreeWidgetItem::parentRow() const
{
    // A top-level item has no parent item, so its row answers null.
    return rowOfItem(parent());
}

int TaskTreeWidgetItem::childRowCount() const
{
    return childCount();
}

TaskRow *TaskTreeWidgetItem::childRow(int index) const
{
    return rowOfItem(child(index));
}

void TaskTreeWidgetItem::showTaskStarted()
{
    m_failureNote.clear();
    if (isSongRow()) {
        // An invalid clock makes the next progress report open a new speed window; without this a
        // restarted download would show the speed of its last run.
        m_bytesPerSecond = -1;
        m_speedClock.invalidate();
        setText(StateColumn, QStringLiteral("下载..."));
        setText(RemarkColumn, QString());
    } else if (isCatalogRow()) {
        m_songCounts.clear();
        setText(StateColumn, QStringLiteral("解析目录..."));
        setText(RemarkColumn, QString());
    }
}

void TaskTreeWidgetItem::showTaskEnded()
{
    // The bar covers the state cell, so the text set below would stay hidden under it.
    removeProgressBar();
    m_failureNote.clear();
    if (auto *catalogTask = qobject_cast<CatalogTask *>(task)) {
        setText(CatalogColumn, catalogTask->catalog.Title);
        setText(StateColumn, isFailed() ? QStringLiteral("解析失败") : QStringLiteral("完成解析"));
        setText(RemarkColumn, remarkWithCounts());
    } else if (task) {
        setText(StateColumn, isFailed() ? QStringLiteral("下载失败") : QStringLiteral("完成下载"));
        setText(RemarkColumn, task->resultMessage);
    }
}

QString TaskTreeWidgetItem::failedStateText() const
{
    return isCatalogRow() ? QStringLiteral("解析失败") : QStringLiteral("下载失败");
}

void TaskTreeWidgetItem::showFailureNote(const QString &note, bool awaitingRestart)
{
    // A note makes sense only on a row that has ended in failure; on other rows the call changes
    // nothing.
    if (!task || !isFinished() || !isFailed())
        return;
    m_failureNote = note;
    setText(StateColumn, awaitingRestart ? QStringLiteral("等待重试") : failedStateText());
    setText(RemarkColumn, endedRemark());
}

QString TaskTreeWidgetItem::endedRemark() const
{
    const QString remark = isCatalogRow() ? remarkWithCounts() : (task ? task->resultMessage : QString());
    if (m_failureNote.isEmpty())
        return remark;
    if (remark.isEmpty())
        return m_failureNote;
    // Note "N" and message "M" give "N：M"; when one of them is empty the other stands alone,
    // without the separator.
    return m_failureNote + QStringLiteral("：") + remark;
}

void TaskTreeWidgetItem::showStateText()
{
    if (!task)
        return;
    if (!m_failureNote.isEmpty() && !(isFinished() && isFailed())) {
        m_failureNote.clear();
        setText(RemarkColumn, isCatalogRow() ? remarkWithCounts() : task->resultMessage);
    }
    // A state outside 0 to 3 leaves the cell as it was.
    switch (task->TaskState) {
    case 0:
        setText(StateColumn, QStringLiteral("等待"));
        break;
    case 1:
        setText(StateColumn, QStringLiteral("开始"));
        break;
    case 2:
        setText(StateColumn, QStringLiteral("运行..."));
        break;
    case 3:
        setText(StateColumn, QStringLiteral("完成"));
        break;
    default:
        break;
    }
}

void TaskTreeWidgetItem::showTaskColumns(int serial)
{
    if (isSongRow()) {
        showNewSongColumns();
    } else if (auto *catalogTask = qobject_cast<CatalogTask *>(task)) {
        setText(SerialColumn, serialText(serial));
        setText(UrlColumn, catalogTask->catalog.Url);
        setText(CatalogColumn, catalogTask->catalog.Title);
    } else {
        // Leaves before the lines below, which need a task.
        return;
    }
    // Replaces the state that showNewSongColumns may have set; a state other than Ended reads as
    // waiting.
    setText(StateColumn, task->TaskState == BaseTask::Ended ? QStringLiteral("完成") : QStringLiteral("等待"));
    setText(RemarkColumn, task->resultMessage);
}

void TaskTreeWidgetItem::showNewCatalogColumns(int serial, const QString &url)
{
    setText(SerialColumn, serialText(serial));
    setText(UrlColumn, url);
}

void TaskTreeWidgetItem::showNewSongColumns()
{
    auto *song = qobject_cast<ArticleTask *>(task);
    if (!song)
        return;
    setText(SerialColumn, serialText(song->article.Index));
    setText(UrlColumn, song->article.Url);
    setText(CatalogColumn, song->article.CatalogTitle);
    setText(FileColumn, song->article.Title);
    if (song->TaskState == BaseTask::Waiting)
        setText(StateColumn, QStringLiteral("等待"));
}

void TaskTreeWidgetItem::showDownloadProgress(qint64 received, qint64 total)
{
    // A report that comes after the end would otherwise put the bar back over the result.
    if (!isRunning())
        return;
    if (!m_speedClock.isValid()) {
        m_speedClock.start();
        m_speedBytes = received;
    } else if (m_speedClock.elapsed() >= 1000) {
        // Measured over windows of at least one second; reports in between keep the last speed. A
        // window opened at 1000000 bytes and closed after 1250 ms at 3500000 gives 2500000 * 1000
        // / 1250 = 2000000 bytes per second. restart() returns the length of the old window and
        // opens the next one, so m_speedBytes has to move along with it.
        m_bytesPerSecond = (received - m_speedBytes) * 1000 / qMax<qint64>(1, m_speedClock.restart());
        m_speedBytes = received;
    }

    if (QTreeWidget *tree = treeWidget()) {
        auto *bar = qobject_cast<QProgressBar *>(tree->itemWidget(this, StateColumn));
        if (!bar) {
            bar = new QProgressBar;
            bar->setTextVisible(true);
            bar->setAlignment(Qt::AlignCenter);
            // As high as a line of text: rows with a download keep the height
            // of the others, and the list does not jump as downloads come and go.
            bar->setMaximumHeight(tree->fontMetrics().height() + 2);
            // The tree owns the bar from here on, and later reports find it again through
            // itemWidget.
            tree->setItemWidget(this, StateColumn, bar);
        }
        if (total > 0) {
            bar->setRange(0, 100);
            // 450 of 1000 bytes gives 45; the bounds hold the bar at 100 when more arrives than
            // was announced.
            bar->setValue(int(qBound<qint64>(0, received * 100 / total, 100)));
        } else {
            bar->setRange(0, 0); // busy: the size is unknown
        }
    }

    QString remark = total > 0 ? QStringLiteral("已接收 %1 / %2").arg(byteText(received), byteText(total))
                               : QStringLiteral("已接收 %1").arg(byteText(received));
    if (m_bytesPerSecond >= 0)
        remark += QStringLiteral("，速度 %1").arg(speedText(m_bytesPerSecond));
    setText(RemarkColumn, remark);
}

void TaskTreeWidgetItem::showSongCounts(int done, int failed, int total)
{
    m_songCounts = failed > 0 ? QStringLiteral("歌曲 %1/%2 完成，%3 失败").arg(done).arg(total).arg(failed)
                              : QStringLiteral("歌曲 %1/%2 完成").arg(done).arg(total);
    // Songs the site does not let be had: ended, without a file.
    if (songsBarred > 0)
        m_songCounts += QStringLiteral("，%1 不能下载").arg(songsBarred);
    // A failed catalog keeps its note in front when its counts change.
    setText(RemarkColumn, m_failureNote.isEmpty() ? remarkWithCounts() : endedRemark());
}

QString TaskTreeWidgetItem::remarkWithCounts() const
{
    const QString message = task ? task->resultMessage : QString();
    if (m_songCounts.isEmpty())
        return message;
    if (message.isEmpty())
        return m_songCounts;
    // Message "M" and counts "C" give "M；C".
    return message + QStringLiteral("；") + m_songCounts;
}

void TaskTreeWidgetItem::removeProgressBar()
{
    if (QTreeWidget *tree = treeWidget()) {
        if (tree->itemWidget(this, StateColumn))
            tree->removeItemWidget(this, StateColumn);
    }
}

QString TaskTreeWidgetItem::serialText(int serial)
{
    return QStringLiteral("%1").arg(serial, 3, 10, QLatin1Char('0'));
}
