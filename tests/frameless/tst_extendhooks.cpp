// Once-only set-up hooks of ExtendWidget, ExtendDialog and ExtendWindow.

#include "extenddialog.h"
#include "extendwidget.h"
#include "extendwindow.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Carried as int in the test tables, so the enum needs no metatype declaration.
enum ClassKind { WidgetClass, DialogClass, WindowClass };

// The index 0 to 3 means the same kind in kindNames, watchedTypes and followUpTypes, in the marker
// offsets and in the numbers the Recorder hooks pass, so the order must match everywhere.
const char *const kindNames[4] = {"Polish", "Show", "LayoutRequest", "Paint"};
const QEvent::Type watchedTypes[4] = {QEvent::Polish, QEvent::Show, QEvent::LayoutRequest,
                                      QEvent::Paint};
// The event types the after hooks are expected to receive. Recorder::customEvent() and
// neverShownGetsOnlyPolishHooks() repeat these values as literals and must change with them.
const int followUpTypes[4] = {65500, 65501, 65502, 65503};

// Markers posted with normal priority: one from inside each first hook, one
// right after the first event of each kind has been handled by the object.
const int hookMarkerBase = QEvent::User + 10;
// QEvent::User is 1000, so hook markers are 1010 to 1013 and these 1020 to 1023, clear of each
// other and of the follow-ups.
const int afterMarkerBase = QEvent::User + 20;

// What a recorder saw, in order: "first<Kind>:<event type>",
// "afterFirst<Kind>:<event type>", "base:<type>" when a follow-up reached
// the Qt base, "hookMarker:<Kind>" and "afterMarker:<Kind>".
struct HookLog
{
    QStringList entries;
    bool polishedBeforeFirstPolishHook = false;

    int indexOf(const QString &entry) const { return entries.indexOf(entry); }
    // Counts entries by the part before the colon, matched from the start: "firstPolish" counts
    // "firstPolish:75" but not "afterFirstPolish:65500".
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &e : entries)
            n += e.startsWith(prefix + QLatin1Char(':')) ? 1 : 0;
        return n;
    }
    // Gives an empty string when nothing matches. No entry is empty, so passing that to indexOf()
    // yields -1.
    QString first(const QString &prefix) const
    {
        for (const QString &e : entries)
            if (e.startsWith(prefix + QLatin1Char(':')))
                return e;
        return QString();
    }
};

// Overrides the hooks of Base to write each call into the HookLog it also inherits. Its private
// first() hides HookLog::first(), so the tests read the log through a HookLog pointer.
template <class Base>
class Recorder : public Base, public HookLog
{
public:
    using Base::Base;

    // Off by default, so that tests comparing the log see hook and base entries only.
    bool postMarkers = false;

protected:
    bool event(QEvent *e) override
    {
        const int type = e->type();
        if (type >= hookMarkerBase && type < hookMarkerBase + 4)
            entries << QStringLiteral("hookMarker:%1").arg(kindNames[type - hookMarkerBase]);
        if (type >= afterMarkerBase && type < afterMarkerBase + 4)
            entries << QStringLiteral("afterMarker:%1").arg(kindNames[type - afterMarkerBase]);

        // Markers are logged before this call and posted after it. An after marker therefore
        // queues behind whatever was posted at normal priority while Base handled the event.
        const bool result = Base::event(e);

        for (int k = 0; k < 4; ++k) {
            if (postMarkers && type == watchedTypes[k] && !m_afterMarkerPosted[k]) {
                m_afterMarkerPosted[k] = true;
                QCoreApplication::postEvent(this, new QEvent(QEvent::Type(afterMarkerBase + k)),
                                            Qt::NormalEventPriority);
            }
        }
        return result;
    }

    // QObject::event() passes types from QEvent::User upwards to customEvent(), so an entry
    // written here proves that the follow-up got through to Qt's own handling. Markers fall
    // outside the range and are just passed on.
    void customEvent(QEvent *e) override
    {
        if (e->type() >= 65500 && e->type() <= 65503)
            entries << QStringLiteral("base:%1").arg(int(e->type()));
        Base::customEvent(e);
    }

    void firstPolishEvent(QEvent *e) override
    {
        // QWidget sets this attribute while handling the polish event, so it must still be false
        // if the hook runs first.
        polishedBeforeFirstPolishHook = this->testAttribute(Qt::WA_WState_Polished);
        first(0, e);
    }
    void afterFirstPolishEvent(QEvent *e) override { after(0, e); }
    void firstShowEvent(QEvent *e) override { first(1, e); }
    void afterFirstShowEvent(QEvent *e) override { after(1, e); }
    void firstLayoutRequestEvent(QEvent *e) override { first(2, e); }
    void afterFirstLayoutRequestEvent(QEvent *e) override { after(2, e); }
    void firstPaintEvent(QEvent *e) override { first(3, e); }
    void afterFirstPaintEvent(QEvent *e) override { after(3, e); }

private:
    // The marker is posted from inside the hook, standing for any event a first hook might queue;
    // the matching after hook has to come later than it.
    void first(int kind, QEvent *e)
    {
        entries << QStringLiteral("first%1:%2").arg(kindNames[kind]).arg(int(e->type()));
        if (postMarkers)
            QCoreApplication::postEvent(this, new QEvent(QEvent::Type(hookMarkerBase + kind)),
                                        Qt::NormalEventPriority);
    }
    void after(int kind, QEvent *e)
    {
        entries << QStringLiteral("afterFirst%1:%2").arg(kindNames[kind]).arg(int(e->type()));
    }

    // One flag per kind, so that only the first event of a kind posts a marker.
    bool m_afterMarkerPosted[4] = {false, false, false, false};
};

// Both pointers refer to the same Recorder. widget owns it, and log is valid only as long as
// widget lives.
struct Subject
{
    std::unique_ptr<QWidget> widget;
    HookLog *log = nullptr;
};

template <class Base>
Subject makeRecorder(bool postMarkers)
{
    auto *r = new Recorder<Base>;
    r->postMarkers = postMarkers;
    Subject s;
    s.widget.reset(r);
    s.log = r;
    return s;
}

// Builds a fresh recorder of the chosen class. The tests that check the layout request hooks pass
// withContent as true, so that a layout has a label to manage.
Subject makeSubject(ClassKind kind, bool withContent, bool postMarkers = false)
{
    Subject s;
    switch (kind) {
    case WidgetClass:
        s = makeRecorder<ExtendWidget>(postMarkers);
        break;
    case DialogClass:
        s = makeRecorder<ExtendDialog>(postMarkers);
        break;
    case WindowClass:
        s = makeRecorder<ExtendWindow>(postMarkers);
        break;
    }
    if (withContent) {
        auto *label = new QLabel(QStringLiteral("content"));
        // A QMainWindow has a layout of its own that must not be replaced, so the label becomes
        // its central widget. The cast works although Recorder has no Q_OBJECT, since it relies on
        // the base's meta-object.
        if (auto *window = qobject_cast<QMainWindow *>(s.widget.get())) {
            window->setCentralWidget(label);
        } else {
            auto *layout = new QVBoxLayout(s.widget.get());
            layout->addWidget(label);
        }
    }
    s.widget->resize(320, 240);
    return s;
}

void addClassRows()
{
    QTest::addColumn<int>("classKind");
    QTest::newRow("ExtendWidget") << int(WidgetClass);
    QTest::newRow("ExtendDialog") << int(DialogClass);
    QTest::newRow("ExtendWindow") << int(WindowClass);
}

// Shows the subject and waits until every after hook has run.
bool showAndSettle(Subject &s)
{
    s.widget->show();
    if (!QTest::qWaitForWindowExposed(s.widget.get(), 60000))
        return false;
    // Waiting this way keeps the event loop running, without which the posted follow-ups would
    // never be delivered.
    return QTest::qWaitFor([&] { return s.log->count(QStringLiteral("afterFirstPaint")) > 0; });
}

} // namespace

// Each test builds its own subject per data row, drives it with real or posted events and then
// checks the strings in its log, by count, by position or as a whole.
class TestExtendHooks : public QObject
{
    Q_OBJECT

private slots:
    void eachHookOnceAndInOrder_data() { addClassRows(); }
    void eachHookOnceAndInOrder();
    void firstHookRunsBeforeBaseHandlesEvent_data() { addClassRows(); }
    void firstHookRunsBeforeBaseHandlesEvent();
    void neverShownGetsOnlyPolishHooks_data() { addClassRows(); }
    void neverShownGetsOnlyPolishHooks();
    void strayFollowUpBeforeFirstEventIsIgnored_data() { addClassRows(); }
    void strayFollowUpBeforeFirstEventIsIgnored();
    void afterHookWaitsForEventsQueuedByFirstHook_data();
    void afterHookWaitsForEventsQueuedByFirstHook();
    void followUpPriority_data();
    void followUpPriority();
};

// Lets every hook run once, provokes each kind of event again, and then expects the counts still
// to be one.
void TestExtendHooks::eachHookOnceAndInOrder()
{
    QFETCH(int, classKind);
    Subject s = makeSubject(ClassKind(classKind), true);
    QVERIFY(showAndSettle(s));

    // Everything that could fire a hook again.
    s.widget->hide();
    s.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.widget.get(), 60000));
    s.widget->repaint();
    s.widget->ensurePolished();
    QCoreApplication::postEvent(s.widget.get(), new QEvent(QEvent::LayoutRequest));
    QCoreApplication::postEvent(s.widget.get(), new QEvent(QEvent::Polish));
    // Follow-ups that come after the hooks have run must not run them a second time.
    for (int k = 0; k < 4; ++k)
        QCoreApplication::postEvent(s.widget.get(), new QEvent(QEvent::Type(followUpTypes[k])));
    // Delivers the events posted above before the log is read.
    QTest::qWait(50);

    const HookLog &log = *s.log;
    for (int k = 0; k < 4; ++k) {
        const QString name = QString::fromLatin1(kindNames[k]);
        QCOMPARE(log.count(QStringLiteral("first") + name), 1);
        QCOMPARE(log.count(QStringLiteral("afterFirst") + name), 1);
        // For Polish the two strings are "firstPolish:75" and "afterFirstPolish:65500".
        const QString first = QStringLiteral("first%1:%2").arg(name).arg(int(watchedTypes[k]));
        const QString after = QStringLiteral("afterFirst%1:%2").arg(name).arg(followUpTypes[k]);
        // Checked by itself, because a missing entry gives -1 and would pass the order check
        // below.
        QVERIFY2(log.indexOf(first) >= 0, qPrintable(log.entries.join(' ')));
        QVERIFY2(log.indexOf(after) > log.indexOf(first), qPrintable(log.entries.join(' ')));
        // The follow-up goes on to the Qt base after its hook.
        QVERIFY(log.indexOf(QStringLiteral("base:%1").arg(followUpTypes[k])) > log.indexOf(after));
    }
    // The counts checked above rule out -1 here. Layout requests are left out: no order is
    // asserted for them.
    QVERIFY(log.indexOf(log.first("firstPolish")) < log.indexOf(log.first("firstShow")));
    QVERIFY(log.indexOf(log.first("firstShow")) < log.indexOf(log.first("firstPaint")));
}

void TestExtendHooks::firstHookRunsBeforeBaseHandlesEvent()
{
    QFETCH(int, classKind);
    Subject s = makeSubject(ClassKind(classKind), false);
    // Sends the polish event directly, so the hook has run when the call returns and no event loop
    // is needed.
    s.widget->ensurePolished();
    QCOMPARE(s.log->count(QStringLiteral("firstPolish")), 1);
    QVERIFY(!s.log->polishedBeforeFirstPolishHook);
    QVERIFY(s.widget->testAttribute(Qt::WA_WState_Polished));
}

void TestExtendHooks::neverShownGetsOnlyPolishHooks()
{
    QFETCH(int, classKind);
    Subject s = makeSubject(ClassKind(classKind), false);
    s.widget->ensurePolished();
    // The follow-up is a posted event and needs the event loop to arrive.
    QTest::qWait(50);

    QStringList hooks;
    // The polish follow-up also logs "base:65500" on its way to Qt, which is not a hook call.
    for (const QString &e : s.log->entries)
        if (!e.startsWith(QLatin1String("base:")))
            hooks << e;
    // Comparing the whole list also catches a show, layout or paint hook that ran without the
    // widget being shown.
    QCOMPARE(hooks, QStringList({QStringLiteral("firstPolish:75"),
                                 QStringLiteral("afterFirstPolish:65500")}));
}

void TestExtendHooks::strayFollowUpBeforeFirstEventIsIgnored()
{
    QFETCH(int, classKind);
    Subject s = makeSubject(ClassKind(classKind), false);
    // Follow-ups that arrive before their first event run no hook and still
    // reach the base; the hooks run normally later.
    for (int k = 1; k < 4; ++k)
        QCoreApplication::postEvent(s.widget.get(), new QEvent(QEvent::Type(followUpTypes[k])));
    QTest::qWait(20);
    QCOMPARE(s.log->count(QStringLiteral("afterFirstShow")), 0);
    QCOMPARE(s.log->count(QStringLiteral("afterFirstLayoutRequest")), 0);
    QCOMPARE(s.log->count(QStringLiteral("afterFirstPaint")), 0);
    // This is the list's own count(), which compares whole strings, unlike HookLog::count() with
    // its prefixes.
    for (int k = 1; k < 4; ++k)
        QCOMPARE(s.log->entries.count(QStringLiteral("base:%1").arg(followUpTypes[k])), 1);

    QVERIFY(showAndSettle(s));
    // Exactly one: the stray follow-up neither used up the hook nor added a call.
    QCOMPARE(s.log->count(QStringLiteral("afterFirstShow")), 1);
    QCOMPARE(s.log->count(QStringLiteral("afterFirstPaint")), 1);
}

namespace {

// Makes twelve rows, three classes by four kinds, with names such as "ExtendWindow/Show". The
// values streamed into a row must match the columns added, hence the two forms below.
void addClassKindRows(bool withLowPriority)
{
    QTest::addColumn<int>("classKind");
    QTest::addColumn<int>("kind");
    if (withLowPriority)
        QTest::addColumn<bool>("lowPriority");
    // low holds, by kind index, whether the follow-up is expected at low priority; for
    // ExtendWindow that is Polish alone.
    const struct {
        const char *name;
        ClassKind cls;
        bool low[4];
    } classes[] = {
        {"ExtendWidget", WidgetClass, {true, true, true, true}},
        {"ExtendDialog", DialogClass, {true, true, true, true}},
        {"ExtendWindow", WindowClass, {true, false, false, false}},
    };
    for (const auto &c : classes) {
        for (int k = 0; k < 4; ++k) {
            const QByteArray row = QByteArray(c.name) + '/' + kindNames[k];
            if (withLowPriority)
                QTest::newRow(row.constData()) << int(c.cls) << k << c.low[k];
            else
                QTest::newRow(row.constData()) << int(c.cls) << k;
        }
    }
}

} // namespace

void TestExtendHooks::afterHookWaitsForEventsQueuedByFirstHook_data()
{
    // No priority column: the hook's marker is expected ahead of the follow-up whichever priority
    // that has.
    addClassKindRows(false);
}

void TestExtendHooks::afterHookWaitsForEventsQueuedByFirstHook()
{
    QFETCH(int, classKind);
    QFETCH(int, kind);
    Subject s = makeSubject(ClassKind(classKind), true, true);
    QVERIFY(showAndSettle(s));
    QTest::qWait(20);

    const HookLog &log = *s.log;
    const QString name = QString::fromLatin1(kindNames[kind]);
    const int marker = log.indexOf(QStringLiteral("hookMarker:") + name);
    QVERIFY2(marker >= 0, qPrintable(log.entries.join(' ')));
    // If the after hook never ran, the right side is -1 and the check fails, as marker is at least
    // 0.
    QVERIFY2(marker < log.indexOf(log.first(QStringLiteral("afterFirst") + name)),
             qPrintable(log.entries.join(' ')));
}

void TestExtendHooks::followUpPriority_data()
{
    addClassKindRows(true);
}

void TestExtendHooks::followUpPriority()
{
    QFETCH(int, classKind);
    QFETCH(int, kind);
    QFETCH(bool, lowPriority);
    Subject s = makeSubject(ClassKind(classKind), true, true);
    QVERIFY(showAndSettle(s));
    // showAndSettle() may return as soon as the paint after hook is logged, with a marker behind
    // it still queued.
    QTest::qWait(20);

    // The marker is posted with normal priority right after the follow-up:
    // it overtakes a low-priority follow-up and queues behind a normal one.
    const HookLog &log = *s.log;
    const QString name = QString::fromLatin1(kindNames[kind]);
    const int marker = log.indexOf(QStringLiteral("afterMarker:") + name);
    const int after = log.indexOf(log.first(QStringLiteral("afterFirst") + name));
    // Both must be present, or the -1 of a missing entry would make the comparison below
    // meaningless.
    QVERIFY2(marker >= 0 && after >= 0, qPrintable(log.entries.join(' ')));
    // Checks both directions. For ExtendWidget/Show, marker 1021 must come before follow-up 65501
    // and the comparison is true; for ExtendWindow/Show it must come after, giving false.
    QCOMPARE(marker < after, lowPriority);
}

QTEST_MAIN(TestExtendHooks)
#include "tst_extendhooks.moc"
