#pragma once

#include <QDate>
#include <QDialog>
#include <QSqlRecord>
#include <QString>

#include <memory>
#include <optional>

#include "core/Transaction.h"
#include "licence/ChangeHistory.h"
#include "register/CertificateTemplate.h"

class QCheckBox;
class QColor;
class QDateEdit;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSqlQuery;
class QVariant;

// The licence editor: shows one S_license row in boxes, adds a new licence
// (EditMode 0, the dialog stays open for the next one) or changes the row
// RecordId (EditMode 1), guards against duplicate licence numbers and company
// names, and on closing after a save says so (dataSaved), for the list to be re-read.
class TfrmInfoBaseForm : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInfoBaseForm(QWidget* parent = nullptr);
    ~TfrmInfoBaseForm() override;

    bool DataChanged = false;
    int EditMode = 0;
    QString RecordId;

signals:
    // The dialog closes after at least one save.
    void dataSaved();

protected:
    virtual void ValidateInput();
    // The writes of a save, recorded in the licence history by `changes`.
    virtual void InsertRecord(const ChangeBatch& changes) = 0;
    virtual void UpdateRecord(const ChangeBatch& changes, const QString& id) = 0;
    virtual void LoadRecord();
    virtual void ResetControls(bool clear);

    void RemoveSpaces();
    void CheckLicenseNumUnique();
    // True when the operator had the row of the same company name overwritten:
    // the save is then complete and the dialog closed.
    bool CheckCorpNameUnique();
    QString JoinStorehouseAddress() const;

    // Ends the save with a warning box. The save's write lock goes first: no
    // other copy of the program waits while the operator reads the box.
    [[noreturn]] void Refuse(const QString& text);
    // The box of a failed write: `headline`, then why, in words, then the
    // database's own text.
    [[noreturn]] void RefuseFailedWrite(const QString& headline, const Failure& failure);

    // The value of a certificate variable (names compared regardless of case),
    // from the boxes as they stand; a name it does not know is left unset.
    virtual void frReportZBGetValue(const QString& parName, QVariant& parValue);

    void FormCreate();
    virtual void FormShow();
    void FormClose();
    // Each returns true when it used the key.
    bool FormKeyDown(const QKeyEvent& key);
    bool FormKeyPress(const QKeyEvent& key);
    bool FormKeyUp(const QKeyEvent& key);

    // Text of a column of the row read by LoadRecord; empty when there was none.
    QString LoadedText(const QString& column) const;
    // The box keeps its typing limit, but a longer stored text is shown whole.
    static void SetBoxText(QLineEdit* box, const QString& text);
    static void SetBoxColour(QWidget* box, const QColor& colour);
    // The text of a multi-line box, its lines separated by LF.
    static QString MemoText(const QPlainTextEdit* box);
    // Unchecks even an auto-exclusive button.
    static void Uncheck(QRadioButton* button);
    // Moves a picker without taking it for the operator's choice.
    static void MovePicker(QDateEdit* picker, const QDate& date);
    QLineEdit* AddBox(QWidget* parent, const char* name, int maxLength,
                      const QString& accessibleName);
    QDateEdit* AddPicker(QWidget* parent, const char* name, const QString& accessibleName);
    QPushButton* AddButton(const char* name, const QString& caption, const QString& accessibleName);

    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QLineEdit* LICENSE_NUM;
    QLineEdit* CORP_NAME;
    QLineEdit* REG_ADDRESS;
    QLineEdit* CORPORATION;
    QLineEdit* PRINCIPAL;
    QLineEdit* QUALITY_PRINCIPAL;
    QLineEdit* STOREHOUSE_ADDRESS_1;
    QLineEdit* STOREHOUSE_ADDRESS_2;
    QLineEdit* STOREHOUSE_ADDRESS_3;
    QLineEdit* STOREHOUSE_ADDRESS_4;
    QPlainTextEdit* WORKING_SCOPE;
    QLineEdit* MONITOR_ORG_NAME;
    QLineEdit* LICENSE_DATE;
    QLineEdit* LICENSE_END_DATE;
    QCheckBox* IS_LOGOUT;
    QLineEdit* Logout_date;
    QDateEdit* DateTimePicker1;
    QDateEdit* DateTimePicker2;
    QDateEdit* DateTimePicker13;
    QPushButton* btnSave;
    QPushButton* btnCancel;
    QPushButton* btnPrint_zb;
    QPushButton* btnPrint_fb;
    // The licence's own changes (modify mode only).
    QPushButton* btnHistory;
    // The certificate templates, loaded with the dialog; F2 and F3 adjust
    // them for the later prints until it closes.
    CertificateTemplate frReportZB;
    CertificateTemplate frReportFB;

    QSqlRecord LoadedRow;
    // What holds the controls placed directly on the dialog: the dialog, or
    // the page that scrolls where the dialog does not fit the screen.
    QWidget* controlsParent_ = this;

protected slots:
    void btnSaveClick();
    void btnCancelClick();
    void btnPrint_zbClick();
    void btnPrint_fbClick();
    void btnHistoryClick();
    void DateTimePicker1Change();
    void DateTimePicker2Change();
    void DateTimePicker13Change();
    void IS_LOGOUTClick();

private:
    void Save();
    // The write lock of a save: its duplicate checks and its write are one
    // change of the register, which another copy's save comes before or
    // after, never between. `headline` heads the box when it cannot be had.
    void TakeWriteLock(const QString& headline);
    void CommitSave(const QString& headline);
    // The save's batch of changes, of `kind`, on the write lock's connection.
    const ChangeBatch& OpenChanges(ChangeBatch::Kind kind, const QString& headline);
    // Refuses the save when another copy has changed or deleted the row
    // since it was read.
    void RefuseIfChangedMeanwhile(const QSqlRecord& read);
    // The headline of a failed write of the entry itself.
    QString WriteFailedText() const;
    // The ID of the row being modified; none while adding.
    std::optional<QString> ModifiedId() const;
    // F2: the original certificate's template, F3: the duplicate's.
    void AdjustTemplate(int key);
    // The dialog's own query, for the delete of an overwritten duplicate.
    QSqlQuery& ADOQuery1();
    QList<QWidget*> DirectControls() const;
    bool IsOwnWidget(QObject* object) const;

    std::unique_ptr<QSqlQuery> ownQuery_;
    std::optional<Transaction> writeLock_;
    std::optional<ChangeBatch> changes_;
    // Showing failed: nothing the boxes hold may be saved.
    bool showFailed_ = false;
};
