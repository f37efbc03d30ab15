/*
 * Carries a view from its first polish to a single end: beginWork announces the start, ticks or a
 * subclass settle the result, and endWork emits taskEnd. The result fields must be set before
 * endWork, because directly connected taskEnd handlers run inside it. The ended and closed flags
 * stop work that arrives late.
 */
#include "taskview.h"

#include "cfg.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>

namespace {

const CfgMain &settings()
{
    static const CfgMain defaults;
    const Cfg *cfg = Cfg::instance();
    return cfg ? cfg->main : defaults;
}

} // namespace

TaskView::TaskView(const QString &url, bool hide, QWidget *parent, Qt::WindowFlags flags)
    : QCefHideExtWidget(url, hide, parent, flags)
{
}

TaskView::~TaskView()
{
    // The IO-thread callbacks of subclasses use members of this object.
    closeBrowser();
}

int TaskView::simulateClickInterval()
{
    // At least one second, since a zero interval would make the timer fire on every pass of the
    // event loop.
    return qMax(1, settings().SimulateClickInterval);
}

int TaskView::simulateClickMax()
{
    return settings().SimulateClickMax;
}

int TaskView::actionInterval()
{
    return settings().ActionInterval;
}

qint64 TaskView::nowSecs()
{
    return QDateTime::currentSecsSinceEpoch();
}

void TaskView::touch()
{
    lastActivity.store(nowSecs());
}

void TaskView::firstPolishEvent(QEvent *event)
{
    if (m_closed)
        return;
    // Comes before the base call, so that signals and filters are in place when the browser
    // starts.
    beginWork();
    QCefHideExtWidget::firstPolishEvent(event);
}

void TaskView::beginWork()
{
    emit taskStart();
}

void TaskView::endWork()
{
    if (m_workEnded)
        return;
    m_workEnded = true;
    stopWorkTimer();
    // Cuts only links from the view to itself, so a task listening for taskEnd still hears it.
    // Connections a subclass makes after this call survive.
    cutSelfConnections();
    emit taskEnd();
}

void TaskView::cutSelfConnections()
{
    disconnect(this, nullptr, this, nullptr);
}

void TaskView::startWorkTimer()
{
    if (timerId != 0 || !isWorking())
        return;
    timerId = startTimer(simulateClickInterval() * 1000, Qt::CoarseTimer);
}

void TaskView::stopWorkTimer()
{
    if (timerId == 0)
        return;
    killTimer(timerId);
    timerId = 0;
}

void TaskView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId) {
        QCefHideExtWidget::timerEvent(event);
        return;
    }
    if (!isWorking())
        return;
    defaultTick();
}

bool TaskView::defaultTick()
{
    // Compares the count before the increment: with a maximum of 3, ticks 0 to 3 pass and the
    // fifth ends the view.
    const int n = attempts++;
    if (n > simulateClickMax()) {
        resultCode = -1;
        resultMessage = QStringLiteral("错误，超过超过尝试次数。");
        endWork();
        return true;
    }
    if (nowSecs() - lastActivity.load() > actionInterval()) {
        resultCode = -1;
        resultMessage = QStringLiteral("错误，任务超时。");
        endWork();
        return true;
    }
    return false;
}

void TaskView::closeEvent(QCloseEvent *event)
{
    m_closed = true;
    stopWorkTimer();
    cutSelfConnections();
    QCefHideExtWidget::closeEvent(event);
}

bool TaskView::pickHtml()
{
    // The source may arrive after the view is deleted; the guarded pointer is then null.
    QPointer<TaskView> self(this);
    return toHtml([self](const QString &html) {
        if (self && self->isWorking())
            emit self->htmlPicked(html);
    });
}

void TaskView::later(int ms, std::function<void()> work, Qt::TimerType type)
{
    QTimer *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(type);
    // The timer is its own receiver, so cutSelfConnections leaves it running and isWorking must
    // decide at the time-out.
    connect(timer, &QTimer::timeout, timer, [this, timer, work = std::move(work)] {
        timer->deleteLater();
        if (isWorking())
            work();
    });
    timer->start(ms);
}

void TaskView::cleanUpLater(int ms, std::function<void()> work)
{
    QTimer::singleShot(ms, this, std::move(work));
}
