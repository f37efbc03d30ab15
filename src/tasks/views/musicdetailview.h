#pragma once
// Finds the audio address of one song: opens the song page, presses its play
// button by script until the page asks for an ".m4a" or ".mp3" file, and
// takes that request's address. On ending it empties the site's play list
// in its browser (clear, then confirm half a second later).
//
// With readNames (a song known by its page address alone) it also reads the
// song's title and singer from the page (see readSongPageNames) and ends
// only once it has them; the record takes them when the page gives both.

#include "taskview.h"

#include <QString>
#include <QVariant>

class MusicDetailView : public TaskView
{
    Q_OBJECT

public:
    MusicDetailView(const QString &url, bool hide, QWidget *parent = nullptr,
                    Qt::WindowFlags flags = Qt::WindowFlags());

    // The task is done with the view: closes it now, or, while the play list
    // clean-up of its end still runs, once that has run (about a second at
    // most).
    void closeAfterCleanUp();

    // Read the title and singer from the page (set before the view begins).
    bool readNames = false;
    bool isCleaningUp() const { return m_cleanUp == CleanUpRunning; }

    void clickPlay();
    void clickClear();
    void clickSure();

public slots:
    void onPageLoadEnd(int httpStatusCode);
    void onPageRequestFilter(QString strKey, QString strMethod, QString strUrl, int iResourceType);
    void onPageJavaScriptResult(int id, QVariant value);

protected:
    void beginWork() override;
    void endWork() override;
    void timerEvent(QTimerEvent *event) override;

private:
    enum CleanUp { NoCleanUp, CleanUpRunning, CleanUpDone };

    void cleanUpDone();
    void onHtmlPicked(const QString &html);

    bool m_pageLoaded = false;
    int m_pageStatus = 0;  // the song page's HTTP status, as its load ended
    int m_buttonsSeen = 0; // the most play buttons a press found
    // Why no audio address came, for the failure's message.
    QString causeOfNoAudio() const;
    CleanUp m_cleanUp = NoCleanUp;
    bool m_closeWhenClean = false;
    bool m_namesAsked = false;
    bool m_namesPending = false; // the page's names are being read
    bool m_audioFound = false;   // the audio address came while they were
};
