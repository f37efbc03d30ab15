/*
 * Keeps browser widgets out of sight: one shared rectangle gives the off-screen place and size,
 * and two helpers park a widget there or strip it of input, repainting and activation.
 */
#include "hiddenbrowser.h"

#include <QString>
#include <QWidget>

QRect parkedGeometry()
{
    return QRect(-10240, -10240, 1024, 768);
}

void parkOffscreen(QWidget *widget)
{
    // Null is accepted here, whereas setUpHiddenWidget() needs a real widget.
    if (!widget)
        return;
    widget->setGeometry(parkedGeometry());
    widget->setVisible(false);
}

void setUpHiddenWidget(QWidget *widget, const char *title)
{
    widget->setWindowTitle(QString::fromLatin1(title));
    widget->setAttribute(Qt::WA_Disabled);
    widget->setAttribute(Qt::WA_UpdatesDisabled);
    widget->setAttribute(Qt::WA_ForceDisabled);
    widget->setAttribute(Qt::WA_ForceUpdatesDisabled);
    widget->setAttribute(Qt::WA_NoChildEventsFromChildren);
    widget->setAttribute(Qt::WA_NoChildEventsForParent);
    widget->setAttribute(Qt::WA_WState_Hidden);
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
    widget->setDisabled(true);
    widget->setVisible(false);
}
