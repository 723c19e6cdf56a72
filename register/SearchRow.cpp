#include "register/SearchRow.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <utility>

#include "licence/LicenseExpiry.h"
#include "register/LicenseListModel.h"

namespace {

// A small square of the colour a marked row is written in, and what it means.
QLabel* legendSwatch(LicenseExpiry::Mark mark) {
    QPixmap square(10, 10);
    square.fill(LicenseListModel::markColor(mark));
    auto* swatch = new QLabel;
    swatch->setPixmap(square);
    swatch->setAccessibleName(mark == LicenseExpiry::Mark::Passed ? QStringLiteral("红色")
                                                                  : QStringLiteral("深橙色"));
    return swatch;
}

// The two marks one above the other, in a smaller type, so that the search
// boxes keep their room.
QWidget* expiryLegend() {
    auto* legend = new QWidget;
    legend->setObjectName(QStringLiteral("pnlExpiryLegend"));
    legend->setAccessibleName(QStringLiteral("红色：已过期；深橙色：90 天内到期"));
    // At a narrow window the legend gives way before the search boxes do.
    legend->setMinimumWidth(1);
    QFont small = legend->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    legend->setFont(small);
    auto* grid = new QGridLayout(legend);
    grid->setContentsMargins(6, 0, 0, 0);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(0);
    const std::pair<LicenseExpiry::Mark, QString> marks[] = {
        {LicenseExpiry::Mark::Passed, QStringLiteral("已过期")},
        {LicenseExpiry::Mark::Soon, QStringLiteral("%1 天内到期").arg(LicenseExpiry::kSoonDays)}};
    int line = 0;
    for (const auto& [mark, meaning] : marks) {
        grid->addWidget(legendSwatch(mark), line, 0);
        auto* text = new QLabel(meaning);
        text->setAccessibleName(meaning);
        grid->addWidget(text, line++, 1);
    }
    return legend;
}

}  // namespace

namespace SearchRow {

QLineEdit* addSearchBox(QHBoxLayout* row, const char* name, const QString& caption) {
    auto* label = new QLabel(caption + QStringLiteral("："));
    label->setAccessibleName(caption);
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(caption);
    // A right click shows the window's pop-up menu, as anywhere in the window.
    box->setContextMenuPolicy(Qt::NoContextMenu);
    label->setBuddy(box);
    row->addWidget(label);
    row->addWidget(box, 1);
    return box;
}

QComboBox* addExpiryChoice(QHBoxLayout* row) {
    auto* label = new QLabel(QStringLiteral("有效期："));
    label->setAccessibleName(QStringLiteral("有效期"));
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("cbxExpiry"));
    box->setAccessibleName(QStringLiteral("有效期"));
    box->setContextMenuPolicy(Qt::NoContextMenu);
    for (int choice = 0; choice < LicenseExpiry::kChoiceCount; ++choice)
        box->addItem(LicenseExpiry::choiceCaption(LicenseExpiry::Choice(choice), {}));
    // Wide enough for most items; the list that drops down shows each whole.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(18);
    box->setMinimumWidth(80);
    label->setBuddy(box);
    row->addSpacing(6);
    row->addWidget(label);
    row->addWidget(box);
    row->addWidget(expiryLegend());
    return box;
}

}  // namespace SearchRow
