#ifndef KELVIX_WIDGETS_OPERATIONGUARD_H
#define KELVIX_WIDGETS_OPERATIONGUARD_H

#include <functional>
#include <string>

namespace kelvix
{
// Operations run synchronously inside widget callbacks, and progress observers call Fl::check(), which
// delivers further clicks. RunOperation refuses to start a second operation while one runs, and turns
// any exception that escapes an operation into an alert instead of letting it unwind through FLTK.

using AlertHandler = std::function<void(const std::string&)>;

// Replaces how alerts are shown (the default is fl_alert); returns the previous handler.
AlertHandler SetAlertHandler(AlertHandler handler);

// Shows `message` verbatim through the current alert handler.
void ShowAlert(const std::string& message);

// True while an operation started through RunOperation is running.
bool OperationRunning();

// Runs `operation` unless another is running. Returns false when it was refused or threw.
bool RunOperation(const std::function<void()>& operation);
} // namespace kelvix

#endif
