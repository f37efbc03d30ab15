#pragma once
// Answers the next modal dialog from inside its exec(): once the event loop
// of the modal run is going, `answer` gets the active modal widget (null if
// there is none). A dialog that is still open after the answer is rejected,
// so that a test never hangs; `*unanswered` then becomes true.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

inline void answerModal(std::function<void(QWidget *modal)> answer, bool *unanswered = nullptr)
{
    QTimer::singleShot(0, [answer = std::move(answer), unanswered]() {
        QPointer<QWidget> modal = QApplication::activeModalWidget();
        answer(modal);
        auto *dialog = qobject_cast<QDialog *>(modal.data());
        if (dialog && dialog->isVisible()) {
            if (unanswered)
                *unanswered = true;
            dialog->reject();
        }
    });
}
