#pragma once
// The volume of the main window: Ctrl+Up and Ctrl+Down, or the wheel over the channel display, change it
// in steps of 5 % between 0 and 100 %; the player sends it to its port, and the status line shows it for
// about 1.5 s before its usual text comes back. Kept in the settings value "Volume".
// Every operation runs on the main thread.

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class TForm1;
class QWidget;

class VolumeControl final : public QObject {
public:
    static constexpr int Step = 5;
    static constexpr int ShownMs = 1500;

    // Installs the keys on the window and the wheel on its channel display.
    explicit VolumeControl(TForm1& form);

    [[nodiscard]] int Percent() const { return percent_; }
    // Sets the volume without showing it (the value read at start-up).
    void Restore(int percent);
    // Sets the volume (clamped to 0..100), tells the player and shows the new value.
    void Set(int percent);
    void StepBy(int steps) { Set(percent_ + steps * Step); }

    // The status line's text for a volume.
    [[nodiscard]] static QString StatusText(int percent);

    // Called after every change of the value; set by the desktop bus.
    std::function<void()> OnChanged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(int percent);

    TForm1& form_;
    int percent_ = 100;
    int wheelAngle_ = 0;  // the part of a notch that fine-stepped wheels have turned so far
    QString usualText_;
    QString shownText_;
    QTimer restore_;
};
