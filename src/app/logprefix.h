#pragma once
// The common start of the log lines of tasks, views and the task list:
// "tid=", the operating-system thread id, "this=", the object's address as
// a signed 64-bit decimal. Use it on a Qt message stream:
//
//     logPrefix(qInfo(), this) << "开始, url=" << url;
//
// which logs   tid= 4242 this= 1869973471808 开始, url= "http://..."
// Use qInfo() for lines that belong in the log dialog; qDebug() lines are
// dropped by the program's message handler.

#include <QDebug>
#include <QtGlobal>

// Identifier of the calling thread as the operating system knows it.
qint64 currentOsThreadId();
// Writes the prefix onto the stream and returns it for further items.
QDebug logPrefix(QDebug stream, const void *object);
