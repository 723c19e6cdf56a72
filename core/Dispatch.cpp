/*
 * Turns what the body throws into at most one error box; Failure is caught before std::exception,
 * its base, to keep its QString text intact.
 */
#include "core/Dispatch.h"

#include "core/Failure.h"
#include "core/Share.h"

void Dispatch(const std::function<void()>& body) {
    try {
        body();
    } catch (const SilentAbort&) {
    } catch (const Failure& failure) {
        TShare::instance().ShowDefaultError(failure.text());
    } catch (const std::exception& failure) {
        TShare::instance().ShowDefaultError(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        TShare::instance().ShowDefaultError(QStringLiteral("未知错误"));
    }
}
