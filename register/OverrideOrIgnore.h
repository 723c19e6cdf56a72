#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
struct THickeyInfo;

// The question of the import merge when an incoming record clashes with
// stored ones: override or ignore, this record or every later clash of the run.
class TfrmOverrideOrIgnore : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOverrideOrIgnore(QWidget* parent = nullptr);

    QLineEdit* Edit1;
    QLineEdit* Edit2;

    // A close from the window manager: ignore this record, no flag changes.
    void reject() override;

public slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void answer(int result, bool overrideAll, bool ignoreAll);

    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QPushButton* BitBtn4;
    QPushButton* BitBtn5;
};

// Asks about the record being imported; returns 1 (override), 2 (ignore) or
// 9 (ignore all) and sets TSystemInfo's OverrideAll and IgnoreAll as answered.
int AskOverrideOrIgnore(const THickeyInfo& record);
