#pragma once

#include <functional>

class QWidget;
class RuntimeError;

// Runs one click routine. An error that escapes it is shown in the run-time error box with its
// number and description, and then `endProgram` ends the program with a non-zero status.
void deliverClick(QWidget *window, const std::function<void(int status)> &endProgram,
                  const std::function<void()> &routine);

void showRuntimeError(QWidget *window, const RuntimeError &error);
