#pragma once
// Reads the whole song list of a playlist, album, singer or rank list page
// through the matching list view; the task list then makes one song task
// per song.

#include "basetask.h"
#include "cataloginfo.h"

class ListView;

class CatalogTask : public BaseTask
{
    Q_OBJECT

public:
    explicit CatalogTask(QObject *parent = nullptr);
    ~CatalogTask() override;

    QString Url;
    qint32 pageType = 0;
    CatalogInfo catalog;
    ListView *listView = nullptr; // the view of the current run, owned

    int start() override;
    int stop() override;
    void save(QJsonObject &object) const override;
    int load(const QJsonObject &object) override;

    // The list view for a catalog address, hidden and without parent; none
    // when the address names no catalog kind.
    static ListView *createListView(const QString &url);

public slots:
    void onViewTaskStart();
    void onViewTaskEnd();
};
