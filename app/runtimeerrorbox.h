#pragma once

#include <functional>

class QWidget;
class RuntimeError;

// Runs one click routine. An error that escapes it is shown in the run-time error box with its
// number and description, and then the program ends with a non-zero status.
void deliverClick(QWidget *window, const std::function<void()> &routine);

void showRuntimeError(QWidget *window, const RuntimeError &error);

// How a run-time error ends the program; tests put their own in place.
void setProgramEnd(std::function<void(int status)> end);
