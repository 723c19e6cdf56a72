#pragma once

#include <QString>

// The engine's English failure text put into words an operator reads: the
// command's own headline first, then why in Chinese, then the engine's text.
namespace DatabaseReason {

// "数据库被其他程序锁定", "磁盘空间不足", "数据库文件只读", or empty when the
// engine's text names none of these.
QString reasonFor(const QString& engineText);

// headline, the reason (when known) and the engine's text, one to a line.
QString message(const QString& headline, const QString& engineText);

}  // namespace DatabaseReason
