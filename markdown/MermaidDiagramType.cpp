/*
 * Gives each diagram kind its source keyword and its display name, and builds the menu list and
 * the inserted block from them. The listing of all kinds and the check of stored values both take
 * the raw values to run without gaps from 0 to userJourney, so a new kind belongs before
 * userJourney, or both bounds must move. Inserting a kind in the middle also shifts the raw values
 * after it.
 */
#include "markdown/MermaidDiagramType.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"

#include <algorithm>
#include <optional>

namespace mermaiddiagram {

QString keyword(MermaidDiagramType type) {
    switch (type) {
    case MermaidDiagramType::entityRelationship: return QStringLiteral("erDiagram");
    case MermaidDiagramType::state: return QStringLiteral("stateDiagram-v2");
    case MermaidDiagramType::sequence: return QStringLiteral("sequenceDiagram");
    case MermaidDiagramType::pie: return QStringLiteral("pie");
    case MermaidDiagramType::flow: return QStringLiteral("graph");
    case MermaidDiagramType::requirement: return QStringLiteral("requirementDiagram");
    case MermaidDiagramType::classDiagram: return QStringLiteral("classDiagram");
    case MermaidDiagramType::gantt: return QStringLiteral("gantt");
    case MermaidDiagramType::git: return QStringLiteral("gitGraph");
    case MermaidDiagramType::userJourney: return QStringLiteral("journey");
    }
    // Reached only by a value that is none of the enumerators, such as an unchecked cast. With no
    // default case, a compiler can warn when a new kind is missing above.
    return QString();
}

QString nameKey(MermaidDiagramType type) {
    switch (type) {
    case MermaidDiagramType::entityRelationship: return QStringLiteral("Entity Relationship Diagram");
    case MermaidDiagramType::state: return QStringLiteral("State Diagram");
    case MermaidDiagramType::sequence: return QStringLiteral("Sequence Diagram");
    case MermaidDiagramType::pie: return QStringLiteral("Pie Chart");
    case MermaidDiagramType::flow: return QStringLiteral("Flowchart");
    case MermaidDiagramType::requirement: return QStringLiteral("Requirement Diagram");
    case MermaidDiagramType::classDiagram: return QStringLiteral("Class Diagram");
    case MermaidDiagramType::gantt: return QStringLiteral("Gantt Chart");
    case MermaidDiagramType::git: return QStringLiteral("Git Graph");
    case MermaidDiagramType::userJourney: return QStringLiteral("User Journey Map");
    }
    return QString();
}

QString localizedName(MermaidDiagramType type) {
    return QYLocalizedString(nameKey(type).toUtf8().constData());
}

QList<MermaidDiagramType> allTypes() {
    QList<MermaidDiagramType> types;
    for (int i = 0; i <= int(MermaidDiagramType::userJourney); ++i)
        types.append(MermaidDiagramType(i));
    return types;
}

QList<MermaidDiagramType> menuTypes() {
    // A chosen subset: git and userJourney are in allTypes() but not offered here.
    QList<MermaidDiagramType> types = {MermaidDiagramType::flow,     MermaidDiagramType::entityRelationship,
                                       MermaidDiagramType::state,    MermaidDiagramType::sequence,
                                       MermaidDiagramType::pie,      MermaidDiagramType::requirement,
                                       MermaidDiagramType::classDiagram, MermaidDiagramType::gantt};
    // The order follows the translated names, so it can differ between languages. QString's
    // operator< compares code units, not by the rules of a locale. With the English names the list
    // begins Class Diagram, Entity Relationship Diagram, Flowchart.
    std::stable_sort(types.begin(), types.end(), [](MermaidDiagramType a, MermaidDiagramType b) {
        return localizedName(a) < localizedName(b);
    });
    return types;
}

QString blockText(MermaidDiagramType type) {
    // The leading line feed puts the fence on a line of its own even when the text goes in
    // mid-line. For flow the lines are the opening fence, "graph", an empty line and the closing
    // fence.
    return QStringLiteral("\n```diagram\n") + keyword(type) + QStringLiteral("\n\n```\n");
}

std::optional<MermaidDiagramType> fromRawValue(int value) {
    // 9 gives userJourney; -1 and 10 give nothing.
    if (value < 0 || value > int(MermaidDiagramType::userJourney))
        return std::nullopt;
    return MermaidDiagramType(value);
}

} // namespace mermaiddiagram
