/*
 * Tracks one state per event kind and turns an incoming event type into the index of the hook to
 * run.
 */
#include "firsteventhooks.h"

FirstEventHooks::FirstEventHooks(const Priorities &priorities)
    : m_priorities(priorities)
{
    m_states.fill(NotSeen);
}

QEvent::Type FirstEventHooks::watchedType(Kind kind)
{
    static constexpr QEvent::Type types[KindCount] = {
        QEvent::Polish, QEvent::Show, QEvent::LayoutRequest, QEvent::Paint};
    return types[kind];
}

QEvent::Type FirstEventHooks::followUpType(Kind kind)
{
    // Needs the follow-up values to be consecutive in Kind order: LayoutRequest is 2, giving 65500
    // + 2 = 65502.
    return QEvent::Type(PolishFollowUp + kind);
}

int FirstEventHooks::advance(QEvent::Type type)
{
    // The first event of a kind wins over everything else; only one kind can
    // match since the watched types differ.
    for (int k = 0; k < KindCount; ++k) {
        if (m_states[k] == NotSeen && type == watchedType(Kind(k))) {
            // Set before the hook runs, so a same-type event sent from inside the hook does not
            // run it again.
            m_states[k] = FollowUpPosted;
            return 2 * k;
        }
    }
    for (int k = 0; k < KindCount; ++k) {
        if (m_states[k] == FollowUpPosted && type == followUpType(Kind(k))) {
            m_states[k] = FollowUpHandled;
            return 2 * k + 1;
        }
    }
    return -1;
}

void FirstEventHooks::postFollowUp(QObject *owner, Kind kind) const
{
    // The event queue takes ownership of the event and deletes it after delivery.
    QCoreApplication::postEvent(owner, new QEvent(followUpType(kind)), m_priorities[kind]);
}
