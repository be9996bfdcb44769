/*
 * Stands between a click routine and the event loop: an exception from the routine becomes a modal
 * message, and then the program is told to end with status 1.
 */
#include "app/runtimeerrorbox.h"

#include "core/logging.h"
#include "core/runtimeerror.h"

#include <QMessageBox>
#include <new>

void showRuntimeError(QWidget *window, const RuntimeError &error)
{
    qCInfo(lcWindow) << "run-time error" << error.number() << error.description();
    QMessageBox box(
        QMessageBox::Critical, QStringLiteral("nemlor"),
        QStringLiteral("خطاي زمان اجرا '%1':\n\n%2").arg(error.number()).arg(error.description()),
        QMessageBox::Ok, window);
    box.setObjectName(QStringLiteral("runtimeErrorBox"));
    // Blocks until the box is closed, so deliverClick() ends the program only after that.
    box.exec();
}

void deliverClick(QWidget *window, const std::function<void(int)> &endProgram,
                  const std::function<void()> &routine)
{
    int status = 0;
    try {
        routine();
        return;
    } catch (const RuntimeError &e) {
        showRuntimeError(window, e);
        status = 1;
    } catch (const std::bad_alloc &) {
        // bad_alloc is a std::exception too: behind the general handler it would be shown as 51.
        showRuntimeError(window, RuntimeError(7, QStringLiteral("حافظه کافي نيست")));
        status = 1;
    } catch (const std::exception &e) {
        showRuntimeError(window, RuntimeError(51, QString::fromLocal8Bit(e.what())));
        status = 1;
    }
    endProgram(status);
}
