// The main window's seeking: keys, the wheel over the position display and its tooltip, beside the
// window's own controls. Every operation runs on the main thread.

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHelpEvent>
#include <QKeySequence>
#include <QToolTip>
#include <QWheelEvent>

#include "app/SeekInput.h"
#include "app/TForm1.h"
#include "engine/DMPlayer.h"
#include "monitor/display/ActivityDisplay.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ImageControl.h"

namespace {

// The wheel moves the song; a hover asks for the tooltip, which is made from the position at that moment.
// Presses are not looked at: the left button still drags the window.
class PositionDisplayInput final : public QObject {
public:
    explicit PositionDisplayInput(TForm1& form) : QObject(&form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            const int notches = wheel_.Take(static_cast<QWheelEvent*>(event)->angleDelta().y());
            if (notches != 0) vcl::Application::Guard([&] { (void)form_.SeekBy(notches * SeekWheelStep); });
            event->accept();
            return true;
        }
        if (event->type() == QEvent::ToolTip) {
            auto* widget = static_cast<QWidget*>(watched);
            const QString text = QString::fromStdString(PositionToolTip(form_.PositionSeconds(), form_.SongLengthSeconds()));
            widget->setToolTip(text);
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, widget);
            return true;
        }
        return false;
    }

private:
    TForm1& form_;
    WheelNotches wheel_;
};

}  // namespace

void TForm1::buildSeekControls() {
    // Window shortcuts beside the menus' own: they appear in no menu.
    const auto seekAction = [this](const char* name, const QKeySequence& keys, double seconds) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        QObject::connect(a, &QAction::triggered, this,
                         [this, seconds] { vcl::Application::Guard([this, seconds] { (void)SeekBy(seconds); }); });
        return a;
    };
    SeekForward = seekAction("SeekForward", QKeySequence(Qt::CTRL | Qt::Key_Right), SeekShortStep);
    SeekBack = seekAction("SeekBack", QKeySequence(Qt::CTRL | Qt::Key_Left), -SeekShortStep);
    SeekFarForward = seekAction("SeekFarForward", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right), SeekLongStep);
    SeekFarBack = seekAction("SeekFarBack", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left), -SeekLongStep);

    auto* input = new PositionDisplayInput(*this);
    Panel2->installEventFilter(input);
    Image1->installEventFilter(input);
}

double TForm1::PositionSeconds() const { return Player ? Player->PositionSeconds() : 0; }

double TForm1::SongLengthSeconds() const { return Player ? Player->SongLengthSeconds() : 0; }

bool TForm1::SeekTo(double seconds) {
    if (!Player) return false;
    if (!Player->Seek(Player->SongTimeAtSeconds(seconds))) return false;
    // The play from the new point may have failed (its port gone): the controls show what holds now.
    UpdateControls();
    showPositionNow();
    if (OnSeeked) OnSeeked(PositionSeconds());
    return true;
}

bool TForm1::SeekBy(double seconds) { return SeekTo(PositionSeconds() + seconds); }

void TForm1::showPositionNow() {
    if (!Player) return;
    dmusic::MUSIC_TIME musicTime = 0;
    dmusic::REFERENCE_TIME refTime = 0;
    if (!Player->GetSongPosition(musicTime, refTime)) return;
    display_->ShowPosition(musicTime, refTime, Player->SegmentLength, K7->isChecked());
}
