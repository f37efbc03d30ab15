/*
 * Passes each click in the button row on as a signal of its own, leaving the action to the
 * receiver. The frameless setting is read once, at construction, so a later change of it does not
 * alter which buttons are shown. The size hint claims the width that the tabs leave free.
 */
#include "webtabbutton.h"

#include "ui_webtabbutton.h"

#include "cfg.h"

#include <QTabBar>
#include <QTabWidget>

namespace {
constexpr int MinimumWidth = 222;
constexpr int BarHeight = 32;
} // namespace

WebTabButton::WebTabButton(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::WebTabButton)
{
    ui->setupUi(this);
    connect(ui->btNew, &QToolButton::clicked, this, &WebTabButton::btNewClicked);
    connect(ui->btMenu, &QToolButton::clicked, this, &WebTabButton::btMenuClicked);
    connect(ui->btMin, &QToolButton::clicked, this, &WebTabButton::btMinClicked);
    connect(ui->btMax, &QToolButton::clicked, this, &WebTabButton::btMaxClicked);
    connect(ui->btClose, &QToolButton::clicked, this, &WebTabButton::btCloseClicked);
    // With the system's frame, its own buttons do the window's work.
    const Cfg *cfg = Cfg::instance();
    if (!cfg || cfg->main.Frameless <= 0) {
        ui->btMin->hide();
        ui->btMax->hide();
        ui->btClose->hide();
    }
}

WebTabButton::~WebTabButton()
{
    delete ui;
}

void WebTabButton::setTabWidget(QTabWidget *tabWidget)
{
    m_tabWidget = tabWidget;
}

QLabel *WebTabButton::titleLabel() const
{
    return ui->lbTitle;
}

QSize WebTabButton::sizeHint() const
{
    if (!m_tabWidget)
        return QSize(MinimumWidth, BarHeight);
    // A tab widget 1000 pixels wide whose tab bar wants 480 gives 520; at a width of 600 the
    // remaining 120 is raised to 222.
    const int width = m_tabWidget->width() - m_tabWidget->tabBar()->sizeHint().width();
    return QSize(qMax(MinimumWidth, width), BarHeight);
}
