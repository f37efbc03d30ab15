#pragma once
// The base of every hidden browser view that does one step of a task: a
// list view reading a catalog, the song page view finding the audio
// address, the download view saving it.
//
// A task creates its view hidden and parked off screen. At the first polish
// the view begins its work (beginWork: connect its own page signals,
// register interception patterns, emit taskStart) and only then gets its
// browser. It watches the page, keeps an activity time stamp and a repeating
// timer for attempts and time-outs, and finally records a result and emits
// taskEnd (endWork).
//
// A view ends once. Page signals that the runtime's IO thread sent before
// the end may be delivered after it; they, toHtml callbacks, timer ticks and
// requests scheduled with later() do nothing once the view has ended or has
// been closed. Only the clean-up that a subclass's endWork starts itself
// goes on (see cleanUpLater).

#include "articleinfo.h"
#include "cataloginfo.h"
#include "qcefhideextwidget.h"

#include <QString>

#include <atomic>
#include <functional>

class TaskView : public QCefHideExtWidget
{
    Q_OBJECT

public:
    TaskView(const QString &url, bool hide, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~TaskView() override;

    CatalogInfo catalog; // filled by a list view, read by the catalog task
    ArticleInfo article; // copied in by the song task; the song page view adds the audio address
    int timerId = 0;     // the repeating timer, 0 when none runs
    int attempts = 0;
    // Seconds since 1970 of the last sign of progress; written on the
    // runtime's IO thread too.
    std::atomic<qint64> lastActivity{0};
    int resultCode = 0;
    QString resultMessage;

    // endWork ran: the result is final.
    bool isWorkEnded() const { return m_workEnded; }
    // Neither ended nor closed: page signals and ticks still count.
    bool isWorking() const { return !m_workEnded && !m_closed; }

signals:
    void taskStart();
    void taskEnd();
    void htmlPicked(QString strHtml);

protected:
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void firstPolishEvent(QEvent *event) override;

    virtual void beginWork();
    // Sets nothing but the end: stops the timer, cuts the connections
    // between the view's own signals and slots, emits taskEnd. Runs once;
    // overrides return at once when isWorkEnded().
    virtual void endWork();

    // The repeating coarse timer, SimulateClickInterval seconds (read now).
    void startWorkTimer();
    void stopWorkTimer();
    // lastActivity = now.
    void touch();
    static qint64 nowSecs();
    // The default attempt and time-out rule of one tick; true when it ended
    // the view.
    bool defaultTick();
    // The main frame's source, later, through htmlPicked (not once the view
    // has ended). False when there is no page to ask.
    bool pickHtml();
    // Runs work after ms milliseconds unless the view has ended or closed
    // by then.
    void later(int ms, std::function<void()> work, Qt::TimerType type = Qt::CoarseTimer);
    // Runs work after ms milliseconds as long as the object lives, also after
    // the end (clean-up that endWork starts).
    void cleanUpLater(int ms, std::function<void()> work);

    static int simulateClickInterval();
    static int simulateClickMax();
    static int actionInterval();

private:
    void cutSelfConnections();

    bool m_workEnded = false;
    bool m_closed = false;
};
