#pragma once

#include <QLoggingCategory>

// Milestones of the launch on the developer's diagnostics channel, off unless QT_LOGGING_RULES
// turns "quillery.launch.info" on. End-to-end tests and the launch benchmark read them from the
// standard error stream; users never see them.
Q_DECLARE_LOGGING_CATEGORY(lcLaunch)
