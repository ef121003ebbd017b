#include "quickaccess/QYMenubarPanelController.h"

QYMenubarPanelController::QYMenubarPanelController(QObject* parent) : QObject(parent) {}
