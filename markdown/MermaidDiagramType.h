#pragma once

#include <QList>
#include <QString>

#include <optional>

// The kinds of diagram skeletons the Markdown editor inserts: the keyword that opens a diagram's
// source and the name users see.
enum class MermaidDiagramType {
    entityRelationship,
    state,
    sequence,
    pie,
    flow,
    requirement,
    classDiagram,
    gantt,
    git,
    userJourney,
};

namespace mermaiddiagram {

QString keyword(MermaidDiagramType type);
// The English name is the key of its translation.
QString nameKey(MermaidDiagramType type);
QString localizedName(MermaidDiagramType type);
QList<MermaidDiagramType> allTypes();
// The kinds the Format menu offers, by their localized names.
QList<MermaidDiagramType> menuTypes();
// A block of "diagram" fence with the keyword and an empty line for the diagram itself.
QString blockText(MermaidDiagramType type);
// From a menu item's stored value (the case's raw value); nothing for anything else.
std::optional<MermaidDiagramType> fromRawValue(int value);

} // namespace mermaiddiagram
