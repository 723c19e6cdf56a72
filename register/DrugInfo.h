#pragma once

#include <QDialog>
#include <QString>

// The drug business licence editor (add: EditMode 0, modify: EditMode 1).
class TfrmDrugInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDrugInfo(QWidget* parent = nullptr);

    int EditMode = 0;
    QString RecordId;
    bool DataChanged = false;
};
