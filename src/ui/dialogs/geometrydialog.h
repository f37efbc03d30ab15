#pragma once
// A dialog base that stores the window geometry (see geometry.h) whenever
// the dialog goes away: in its close event, and also when its run ends
// without one (accept, reject, Escape). The derived class restores the
// geometry in its own constructor, where its class name is known.

#include "geometry.h"

#include <QCloseEvent>
#include <QDialog>

template<class Base>
class GeometryDialog : public Base
{
public:
    using Base::Base;

    void done(int result) override
    {
        saveWindowGeometry(this);
        Base::done(result);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        saveWindowGeometry(this);
        Base::closeEvent(event);
    }
};
