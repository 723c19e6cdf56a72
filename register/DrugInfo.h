#pragma once

#include "licence/LicenseEntry.h"
#include "register/InfoBaseForm.h"

class QGroupBox;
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
};
