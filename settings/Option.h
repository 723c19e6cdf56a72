/*
 * Declares the dialog that edits the zone, the authority's name and the server address. The slots
 * are thin entry points: the zone slots pass on to the private "Chosen" steps, which loading also
 * calls in the order province, city, district. Only the query and the stored zone code are state
 * of its own; the current choices live in the widgets.
 */
#pragma once

#include <QDialog>
#include <QSqlQuery>

#include <optional>

#include "core/Statement.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The settings dialog: the office's zone, chosen in up to three cascading
// lists, the issuing authority's name and the server address.
class TfrmOption : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOption(QWidget* parent = nullptr);

    void done(int result) override;

public slots:
    void FormShow();
    void FormClose();
    void z1Change();
    void z2Change();
    void z3Change();
    void btnModifyClick();
    void btnDefaultClick();
    // Sets the key to null when the port box must not take it.
    void edtPortKeyPress(QChar& key);
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadSettings();
    void SaveSettings();
    void CheckServerAddress();
    void FillProvinces();
    void FillCities(const QString& provincePrefix);
    void FillCounties(const QString& cityPrefix);
    // Looks for zoneCode_ in a list already filled; n is the match length handed to
    // ZoneRules::Matches.
    void SelectZoneItem(QComboBox* list, int n);

    // The work of the change handlers, also run directly while loading.
    void ProvinceChosen();
    void CityChosen();
    void DistrictChosen();

    void FillList(QComboBox* list, const Statement& statement);
    void ShowCounties(bool shown);
    void LockAddress(bool locked);
    void CentreOnOwner();
    QString ChosenItem(const QComboBox* list) const;

    // The widgets are children of the dialog or of its groups, so Qt deletes them with it.
    QGroupBox* grpZone;
    QLabel* lblZ1;
    QLabel* lblZ2;
    QLabel* lblZ3;
    QComboBox* z1;
    QComboBox* z2;
    QComboBox* z3;
    QGroupBox* grpMonitorOrg;
    QLabel* lblMonitorOrg;
    QLineEdit* edtMONITOR_ORG_NAME;
    QGroupBox* grpNetwork;
    QLabel* lblIp;
    QLineEdit* edtIp;
    QLabel* lblPort;
    QLineEdit* edtPort;
    QPushButton* btnModify;
    QPushButton* btnDefault;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

    std::optional<QSqlQuery> adoqryZone;
    // The code as loaded; later choices in the lists do not change it.
    QString zoneCode_;
};
