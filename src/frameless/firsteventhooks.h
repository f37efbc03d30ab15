#pragma once

#include <QCoreApplication>
#include <QEvent>

#include <array>

// The once-only set-up hooks shared by ExtendWidget, ExtendDialog and
// ExtendWindow.
//
// For each of four watched event kinds (Polish, Show, LayoutRequest, Paint)
// the owner's "first" hook runs when the first event of that kind arrives;
// a follow-up event is then posted to the owner, and its "after first" hook
// runs when the follow-up comes back, that is after the events queued at that
// moment. Each kind moves through NotSeen -> FollowUpPosted -> FollowUpHandled
// and never back, so every hook runs at most once per object.
//
// The owner calls dispatch() from its event() override before handing the
// event to its Qt base class; the owner declares this class a friend so that
// the hooks can stay protected.
class FirstEventHooks
{
public:
    enum Kind { Polish = 0, Show = 1, LayoutRequest = 2, Paint = 3, KindCount = 4 };
    enum State { NotSeen = 0, FollowUpPosted = 1, FollowUpHandled = 2 };

    // Event types of the follow-up events, one per kind.
    enum FollowUpType {
        PolishFollowUp = 65500,
        ShowFollowUp = 65501,
        LayoutRequestFollowUp = 65502,
        PaintFollowUp = 65503,
    };

    using Priorities = std::array<Qt::EventPriority, KindCount>;

    explicit FirstEventHooks(const Priorities &priorities);

    State state(Kind kind) const { return m_states[kind]; }
    Qt::EventPriority priority(Kind kind) const { return m_priorities[kind]; }

    static QEvent::Type watchedType(Kind kind);
    static QEvent::Type followUpType(Kind kind);

    // Runs the hook that the event calls for, if any, on the owner.
    template <class Owner>
    void dispatch(Owner *owner, QEvent *event);

private:
    // Moves the state machine on for an event of the given type. Returns the
    // hook to run: 2 * kind for the first hook, 2 * kind + 1 for the after
    // hook, or -1 when the event calls for no hook.
    int advance(QEvent::Type type);
    void postFollowUp(QObject *owner, Kind kind) const;

    std::array<State, KindCount> m_states;
    Priorities m_priorities;
};

template <class Owner>
void FirstEventHooks::dispatch(Owner *owner, QEvent *event)
{
    using Hook = void (Owner::*)(QEvent *);
    static constexpr Hook hooks[2 * KindCount] = {
        &Owner::firstPolishEvent,        &Owner::afterFirstPolishEvent,
        &Owner::firstShowEvent,          &Owner::afterFirstShowEvent,
        &Owner::firstLayoutRequestEvent, &Owner::afterFirstLayoutRequestEvent,
        &Owner::firstPaintEvent,         &Owner::afterFirstPaintEvent,
    };

    const int hook = advance(event->type());
    if (hook < 0)
        return;
    (owner->*hooks[hook])(event);
    if (hook % 2 == 0)
        postFollowUp(owner, Kind(hook / 2));
}
