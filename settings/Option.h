#pragma once

#include <QDialog>

// The settings dialog: zone, issuing authority and server address.
class TfrmOption : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOption(QWidget* parent = nullptr);
};
