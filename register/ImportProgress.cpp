/*
 * Keeps the reports of a running job in plain members and copies them into the widgets only now
 * and then, so that a report costs the job very little. The setters for texts and numbers store a
 * value and mark it dirty; push() hands what has gathered to the labels, the gauge and the log.
 * unitBoundary() and keepAlive() run the event loop from within the job, which is how a click on
 * the abort button gets in. Stopping is cooperative: the click only raises a flag, and the job has
 * to read it.
 */
#include "register/ImportProgress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>

#include "register/ProgressGauge.h"
#include "register/WidgetModal.h"

namespace {

constexpr int kPaintInterval = 25;      // ms between two paintings of the reports
constexpr int kLogPaintInterval = 100;  // ms between two paintings of new log lines
constexpr int kEventInterval = 10;      // ms between two event runs within one long step

}  // namespace

TfrmImportProgress::TfrmImportProgress(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowStaysOnTopHint),
      mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("frmImportProgress"));
    setWindowTitle(QString());
    setFixedSize(464, 252);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 464, 252);

    Gauge1 = new ProgressGauge(Panel1);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setAccessibleName(QStringLiteral("进度"));
    Gauge1->setGeometry(8, 40, 353, 20);
    QPalette bar = Gauge1->palette();
    bar.setColor(QPalette::Highlight, palette().color(QPalette::Highlight));
    Gauge1->setPalette(bar);

    Label1 = new QLabel(QStringLiteral("正在导入，请稍候..."), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 16, 185, 16);
    // Starts as the label's own text: the first push() may be due to a counter or position alone
    // and would otherwise blank the label.
    headline_ = Label1->text();

    // Wide enough for "（共 100000 条，当前第 100000 条）": up to the log's right edge.
    Label2 = new QLabel(Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(176, 16, 273, 16);

    BitBtn1 = new QPushButton(QStringLiteral("中止 &C"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAccessibleName(QStringLiteral("中止"));
    BitBtn1->setGeometry(376, 37, 75, 25);
    BitBtn1->setAutoDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmImportProgress::BitBtn1Click);

    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("日志"));
    Memo1->setGeometry(8, 72, 441, 169);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFocusPolicy(Qt::ClickFocus);

    setTabOrder(BitBtn1, Memo1);
    // The callback holds `this`, so the registration must not outlive the window; the destructor
    // takes it back.
    Modal::registerOwner(this, [this] { flush(); });
    // elapsed() gives no usable value on a timer that was never started, so all three run before
    // the first report.
    sincePush_.start();
    sinceLogPush_.start();
    sinceEvents_.start();
}

TfrmImportProgress::~TfrmImportProgress() { Modal::unregisterOwner(this); }

// show() runs FormShow() before it returns, so a position or log line reported earlier is dropped,
// while headline, counter and maximum survive and go out with push(). repaint() does not wait for
// the event loop, which the job may not reach for a while.
void TfrmImportProgress::ShowNow() {
    centreOnMainWindow();
    show();
    push();
    repaint();
}

void TfrmImportProgress::centreOnMainWindow() {
    QRect area;
    if (mainWindow_)
        area = mainWindow_->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    QRect frame(QPoint(), size());
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

// A spontaneous show comes from the window system, for example on restoring a minimised window; it
// must not wipe the log of a running job.
void TfrmImportProgress::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmImportProgress::FormShow() {
    position_ = 0;
    Gauge1->setJobPosition(0);
    pendingLog_.clear();
    logged_.clear();
    Memo1->clear();
    memoHasLines_ = false;
    BitBtn1->setFocus();
}

void TfrmImportProgress::closeEvent(QCloseEvent* event) {
    // Only the job destroys its window; a close from outside asks it to stop.
    event->ignore();
    RequestAbort();
}

void TfrmImportProgress::BitBtn1Click() { RequestAbort(); }

void TfrmImportProgress::setHeadline(const QString& text) {
    headline_ = text;
    dirty_ = true;
}

void TfrmImportProgress::setCounterText(const QString& text) {
    counter_ = text;
    dirty_ = true;
}

void TfrmImportProgress::setCounterVisible(bool visible) { Label2->setVisible(visible); }

void TfrmImportProgress::setBarVisible(bool visible) { Gauge1->setVisible(visible); }

void TfrmImportProgress::setMaximum(qint64 maximum) {
    maximum_ = maximum;
    dirty_ = true;
}

void TfrmImportProgress::setPosition(qint64 position) {
    position_ = position;
    dirty_ = true;
}

// The set knows the line at once, the memo only after a later push(), so logContains() also
// answers for lines still waiting.
void TfrmImportProgress::appendLog(const QString& line) {
    pendingLog_ << line;
    logged_.insert(line);
}

bool TfrmImportProgress::logContains(const QString& line) const { return logged_.contains(line); }

void TfrmImportProgress::unitBoundary() {
    ++units_;
    QCoreApplication::processEvents();
    // Counted from the end of the event run, since handlers may take long themselves.
    sinceEvents_.start();
    if (units_ == 1)
        push();
    else if (sincePush_.elapsed() >= kPaintInterval)
        push(sinceLogPush_.elapsed() >= kLogPaintInterval);
}

void TfrmImportProgress::keepAlive() {
    if (sinceEvents_.elapsed() < kEventInterval) return;
    QCoreApplication::processEvents();
    sinceEvents_.start();
    if (sincePush_.elapsed() >= kPaintInterval) push(sinceLogPush_.elapsed() >= kLogPaintInterval);
}

void TfrmImportProgress::flush() {
    push();
    if (isVisible()) repaint();
}

void TfrmImportProgress::push(bool withLog) {
    sincePush_.start();
    if (dirty_) {
        dirty_ = false;
        if (Label1->text() != headline_) Label1->setText(headline_);
        if (Label2->text() != counter_) Label2->setText(counter_);
        Gauge1->setJobMaximum(maximum_);
        Gauge1->setJobPosition(position_);
    }
    // Appending redraws the log and both its scroll bars: new lines come in
    // batches, less often than the counter changes.
    if (withLog && !pendingLog_.isEmpty()) {
        // Restarted only when lines really went in, so a line after a quiet stretch is due at the
        // next push().
        sinceLogPush_.start();
        Memo1->appendPlainText(pendingLog_.join(QLatin1Char('\n')));
        pendingLog_.clear();
        memoHasLines_ = true;
    }
}

QStringList TfrmImportProgress::LogLines() const {
    QStringList lines;
    // An empty document still has one block; without the flag an empty log would read as one empty
    // line.
    if (!memoHasLines_) return lines;
    for (QTextBlock block = Memo1->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}
