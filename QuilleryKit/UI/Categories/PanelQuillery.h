#pragma once

#include "QuilleryKit/UI/Views/PackageOpenPanel.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QFileDialog;
class QWidget;

// The standard export and import panels, made new for each use, and the pop-up selection by
// identifier. The panels are Qt's own dialogs (not the desktop's); the import panel is a
// PackageOpenPanel, so that library packages, which are folders, are chosen as single items.
namespace PanelQuillery {

// "Export As:", "Export", "Export"; the suggested name in the name field; only the allowed types
// (extensions without the dot), the first one added when the user types none.
QFileDialog* exportPanel(const QString& filename, const QStringList& allowedTypes, QWidget* parent = nullptr);
// "Import", "Import"; one file of the allowed types, no folders (packages of an allowed type
// count as files); the message shown in the panel.
PackageOpenPanel* importPanel(const QStringList& allowedTypes, const QString& message,
                              QWidget* parent = nullptr);
// Shows the message in the panel, under its controls.
void setMessage(QFileDialog* panel, const QString& message);
// The item the user chose in a panel: a package chosen whole, else the selected file; empty when
// none.
QString chosenPath(const QFileDialog* panel);

// The role of a pop-up item's identifier.
inline constexpr int IdentifierRole = 0x0100 + 42;
// Selects the first item whose identifier equals the string; none: the selection is cleared.
void selectItemWithIdentifier(QComboBox* popUp, const QString& identifier);

} // namespace PanelQuillery
