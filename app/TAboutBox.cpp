/*
 * Builds a fixed-size modal dialog entirely in its constructor: nested frames for the bevel, an
 * icon, text labels and an OK button that closes it. Every widget has a Qt parent, which deletes
 * it, so the members are plain pointers that need no cleanup. Positions are absolute pixels
 * without a layout, so a longer caption does not push its neighbours aside.
 */
#include "app/TAboutBox.h"

#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "app/Glyphs.h"
#include "platform/vcl/Application.h"

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& caption, int left, int top) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(left, top);
    // No layout sizes these labels, so each one is fitted to its caption here.
    l->adjustSize();
    return l;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("ﾊﾞｰｼﾞｮﾝ情報"));
    // A dialog border: a title bar with the close box, no resizing, no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    // The size is in pixels to match the pixel coordinates below. The font is set before any label
    // exists, because children inherit it and adjustSize measures with it.
    font.setPixelSize(12);
    setFont(font);
    setFixedSize(298, 233);
    setModal(true);

    // Raised inner and lowered outer bevel: a sunken frame holding a raised one.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 281, 177);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    auto* inner = new QFrame(Panel1);
    // One pixel in from each edge of Panel1: 281 - 2 = 279 and 177 - 2 = 175. Being created before
    // the icon and labels, this sibling stays beneath them.
    inner->setGeometry(1, 1, 279, 175);
    inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
    inner->setLineWidth(1);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 16, 32, 32);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(QPixmap::fromImage(ProgramIconImage(32)));

    ProductName = label(Panel1, "ProductName", tr("製品情報"), 48, 16);
    Label1 = label(Panel1, "Label1", tr("DirectMusicを使ったプレイヤー"), 104, 16);
    Version = label(Panel1, "Version", QStringLiteral("Version  "), 48, 40);
    Label2 = label(Panel1, "Label2", QStringLiteral("1.088  "), 104, 40);
    Comments = label(Panel1, "Comments", QStringLiteral("Comments"), 8, 104);
    Comments->setWordWrap(true);
    // Word wrap changes the preferred size, so the fit made in label() is repeated.
    Comments->adjustSize();
    Label5 = label(Panel1, "Label5", tr("万が一エラーが出て異常終了した場合には"), 32, 128);
    Label6 = label(Panel1, "Label6", tr("再起動を強く推奨します"), 32, 152);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(111, 196, 75, 25);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    // With the dialog as context object, the connection ends when the dialog is destroyed.
    QObject::connect(OKButton, &QPushButton::clicked, this,
                     [this] { vcl::Application::Guard([this] { OKButtonClick(OKButton); }); });

    // Centres within the area left free by panels: for 1920 x 1040 at the origin, (959, 519) -
    // (148, 116) puts the corner at (811, 403). Without a screen the position is left alone.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TAboutBox::OKButtonClick(QObject*) { done(QDialog::Accepted); }
