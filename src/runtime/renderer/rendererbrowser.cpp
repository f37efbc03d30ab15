// src/runtime/renderer: the renderer sub-process's side of the runtime (the
// render helper): its browsers and frames, script values and contexts, and
// its end of the connection to the browser process.

#include "rendererbrowser.h"

#include "rendererframe.h"

#include <QJsonObject>

// Matches reported frames to existing objects by identifier, so references that a handler holds
// keep working and show the new name and URL. With frames 1, 2, 3 and a report of 1, 3, 4, the
// objects 1 and 3 are reused, 4 is created and 2 is detached.
void RendererBrowser::updateFrames(const QJsonArray &frames)
{
    std::vector<CefRefPtr<RendererFrame>> updated;
    for (const QJsonValue entry : frames) {
        const QJsonObject f = entry.toObject();
        // JSON numbers are doubles, so identifiers are exact up to 2^53; a missing one reads as 0.
        const int64 id = static_cast<int64>(f.value(QStringLiteral("id")).toDouble());
        CefRefPtr<RendererFrame> frame = frameById(id);
        if (!frame)
            frame = new RendererFrame(id, this, f.value(QStringLiteral("main")).toBool(),
                                      static_cast<int64>(f.value(QStringLiteral("parent")).toDouble()));
        frame->update(f.value(QStringLiteral("name")).toString().toStdString(),
                      f.value(QStringLiteral("url")).toString().toStdString());
        updated.push_back(frame);
    }
    // m_frames must stay untouched until here: frameById() searches it above, and this loop needs
    // the old list to find the frames that vanished.
    for (const auto &old : m_frames) {
        if (std::find(updated.begin(), updated.end(), old) == updated.end())
            old->detach();
    }
    m_frames = std::move(updated);
}

CefRefPtr<RendererFrame> RendererBrowser::frameById(int64 identifier) const
{
    for (const auto &frame : m_frames) {
        if (frame->GetIdentifier() == identifier)
            return frame;
    }
    return nullptr;
}

void RendererBrowser::detach()
{
    m_valid = false;
    // Frames and browser hold references to each other; detaching the frames and clearing the list
    // breaks that cycle.
    for (const auto &frame : m_frames)
        frame->detach();
    m_frames.clear();
}

bool RendererBrowser::IsSame(CefRefPtr<CefBrowser> that)
{
    return that && that->GetIdentifier() == m_id;
}

CefRefPtr<CefFrame> RendererBrowser::GetMainFrame()
{
    // Relies on the reported order, which updateFrames() keeps.
    return m_frames.empty() ? nullptr : m_frames.front();
}

CefRefPtr<CefFrame> RendererBrowser::GetFrame(int64 identifier)
{
    return frameById(identifier);
}

void RendererBrowser::GetFrameIdentifiers(std::vector<int64> &identifiers)
{
    identifiers.clear();
    for (const auto &frame : m_frames)
        identifiers.push_back(frame->GetIdentifier());
}
