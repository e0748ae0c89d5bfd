#pragma once
// The About box "ﾊﾞｰｼﾞｮﾝ情報": the program's name, version and a word of advice. Shown modally.

#include <QCoreApplication>
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(TAboutBox)

public:
    explicit TAboutBox(QWidget* owner = nullptr);

    void OKButtonClick(QObject* Sender);  // [main] closes the box with the modal result OK

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Version = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Comments = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* OKButton = nullptr;
};
