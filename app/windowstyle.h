#pragma once

class QWidget;

// A fixed dialog frame with a system menu and a close button, no minimize or maximize button,
// and no taskbar button where the platform lets a program ask for that.
void applyFixedDialogStyle(QWidget *window);
