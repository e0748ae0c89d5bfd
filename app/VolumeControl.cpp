#include "app/VolumeControl.h"

#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QWheelEvent>

#include <algorithm>

#include "app/TForm1.h"
#include "engine/DMPlayer.h"
#include "platform/vcl/ImageControl.h"

VolumeControl::VolumeControl(TForm1& form) : QObject(&form), form_(form) {
    const auto key = [this](QKeyCombination combination, int steps) {
        auto* shortcut = new QShortcut(QKeySequence(combination), &form_);
        // The playlist window's list takes its own arrow keys; the main window's keys work wherever
        // the main window has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this, steps] { StepBy(steps); });
    };
    key(Qt::CTRL | Qt::Key_Up, 1);
    key(Qt::CTRL | Qt::Key_Down, -1);
    form_.Panel1->installEventFilter(this);
    form_.pa->installEventFilter(this);

    restore_.setSingleShot(true);
    restore_.setInterval(ShownMs);
    QObject::connect(&restore_, &QTimer::timeout, this, [this] {
        // Only a text that nothing else has replaced meanwhile goes back to the usual one.
        if (form_.StatusText() == shownText_) form_.SetStatusText(usualText_);
    });
}

QString VolumeControl::StatusText(int percent) { return QStringLiteral("Volume %1%").arg(percent); }

void VolumeControl::apply(int percent) {
    percent_ = std::clamp(percent, 0, 100);
    if (form_.Player) form_.Player->SetVolume(percent_);
    if (OnChanged) OnChanged();
}

void VolumeControl::Restore(int percent) { apply(percent); }

void VolumeControl::Set(int percent) {
    apply(percent);
    // The usual text is the one before the first of a run of changes.
    if (!restore_.isActive() || form_.StatusText() != shownText_) usualText_ = form_.StatusText();
    shownText_ = StatusText(percent_);
    form_.SetStatusText(shownText_);
    restore_.start();
}

bool VolumeControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // A notch is 120; wheels that turn in finer steps add up to whole notches.
        wheelAngle_ += wheel->angleDelta().y();
        const int notches = wheelAngle_ / 120;
        wheelAngle_ -= notches * 120;
        if (notches != 0) StepBy(notches);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
