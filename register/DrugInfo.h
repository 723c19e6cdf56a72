#pragma once

#include "licence/LicenseEntry.h"
#include "register/InfoBaseForm.h"

class QGroupBox;
class QMargins;
class QLabel;
class QRadioButton;

// The drug business licence editor (add: EditMode 0, modify: EditMode 1 with
// RecordId): the licence editor with the working mode, the GSP
// certification, its boxes laid over the certificate's face, and the two
// statements that write a row.
class TfrmDrugInfo : public TfrmInfoBaseForm {
    Q_OBJECT
public:
    explicit TfrmDrugInfo(QWidget* parent = nullptr);

    // Sizes the dialog for a screen's `available` area, with the window
    // manager's `frame` around it: at its design size where that fits, else
    // with its boxes scrolling above the buttons.
    void FitInto(const QRect& available, const QMargins& frame);

protected:
    void ValidateInput() override;
    void InsertRecord(const ChangeBatch& changes) override;
    void UpdateRecord(const ChangeBatch& changes, const QString& id) override;
    void LoadRecord() override;
    void ResetControls(bool clear) override;

    void FormShow() override;
    void frReportZBGetValue(const QString& parName, QVariant& parValue) override;

protected slots:
    void DateTimePicker3Change();
    void DateTimePicker4Change();
    void rb5Click();
    void rb6Click();

private:
    void SetTabOrder();
    // Moves everything but the buttons onto a page that scrolls; the buttons
    // stay in a row below it.
    void ScrollControls();

    // The values of a write, gathered from the boxes.
    LicenseEntry Entry() const;
    QString SelectedWorkingMode() const;

    QLabel* Image1;
    QLabel* Label1;
    QRadioButton* rb1;
    QRadioButton* rb2;
    QRadioButton* rb3;
    QRadioButton* rb4;
    QGroupBox* GroupBox1;
    QRadioButton* rb5;
    QRadioButton* rb6;
    QLineEdit* GSP_NUM;
    QLineEdit* GSP_DATE;
    QLineEdit* GSP_END_DATE;
    QDateEdit* DateTimePicker3;
    QDateEdit* DateTimePicker4;
    QSize fittedSize_;
};
