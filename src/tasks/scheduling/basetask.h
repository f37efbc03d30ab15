#pragma once
// One unit of work of the task list: a catalog task reads the song list of
// a catalog page, a song task resolves and downloads one song. A task does
// no page work itself; for each step it creates a hidden view, copies the
// view's result into itself when the view ends, and ends.

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>

class TaskRow;
class TaskTreeWidgetItem;
class TaskView;
Q_DECLARE_OPAQUE_POINTER(TaskTreeWidgetItem *)
Q_DECLARE_METATYPE(TaskTreeWidgetItem *)

class BaseTask : public QObject
{
    Q_OBJECT

public:
    enum Type { SongTask = 1, CatalogTaskType = 2 };
    enum State { Waiting = 0, Running = 1, Ended = 3 };

    explicit BaseTask(QObject *parent = nullptr);
    ~BaseTask() override;

    qint32 TaskType = 0;
    qint32 TaskState = Waiting;
    QString TaskId;
    QString TaskInfo;
    int resultCode = 0;
    QString resultMessage;
    qint32 RunLoop = 0;
    TaskTreeWidgetItem *item = nullptr; // the task's row in the task list window; not owned
    TaskRow *row = nullptr;             // the task's row in its scheduler (whatever shows it); not owned

    // A new run: RunLoop + 1, result cleared, taskStart unless running.
    virtual int start();
    // Ends the run (also the user's stop): taskEnd unless already ended.
    virtual int stop();
    // Also keeps the last result ("resultCode", "resultMessage").
    virtual void save(QJsonObject &object) const;
    // Reads what save wrote; a stored task comes back ended or waiting, with
    // its last result (none from a file written before results were kept). 0.
    virtual int load(const QJsonObject &object);

signals:
    void taskStart(TaskTreeWidgetItem *item);
    void taskEnd(TaskTreeWidgetItem *item);

protected:
    // Copies the view's result into the task.
    void takeResult(const TaskView *view);
    // The same, and ends the task when the result is a failure.
    void takeResultEndOnFailure(const TaskView *view);
    // Done with a view of the task: its signals no longer reach the task,
    // it is closed now and deleted from the event loop (it may be inside one
    // of its own functions). Nothing for null.
    static void discardView(QObject *task, TaskView *view);
};
