#include "snippetview/QYSnippetViewController.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"

#include <QLabel>
#include <QVBoxLayout>

QYSnippetViewController::QYSnippetViewController(QWidget* parent)
    : QWidget(parent), m_label(new QLabel(this)) {
    setObjectName(QStringLiteral("QYSnippetViewController"));
    setMinimumWidth(300);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    showSnippet(nullptr, QString());
    QYMulticastDelegateHandler::globalHandler().addDelegate(this);
}

QYSnippetViewController::~QYSnippetViewController() {
    QYMulticastDelegateHandler::globalHandler().removeDelegate(this);
}

QString QYSnippetViewController::placeholderText() const {
    return m_displayedSnippet ? QString() : m_label->text();
}

void QYSnippetViewController::snippetSelectionDidChange(const QYEventSender&, const QYSnippetList& snippets,
                                                        const QString& designatedFragmentUUID) {
    if (snippets.size() == 1) {
        showSnippet(snippets.first(), designatedFragmentUUID);
        return;
    }
    m_displayedSnippet = nullptr;
    m_displayedPart = nullptr;
    m_label->setText(snippets.isEmpty()
                         ? QYLocalizedString("No Snippet Selected")
                         : QYLocalizedString("%ld Snippets Selected")
                               .replace(QStringLiteral("%ld"), QString::number(snippets.size())));
    QYMulticastDelegateHandler::globalHandler().noteDisplayedFragmentChanged(nullptr, nullptr, this);
}

void QYSnippetViewController::showSnippet(const QYSnippet::Ptr& snippet, const QString& fragmentUUID) {
    if (!snippet) {
        m_displayedSnippet = nullptr;
        m_displayedPart = nullptr;
        m_label->setText(QYLocalizedString("No Snippet Selected"));
        return;
    }
    QYSnippetPart::Ptr part = snippet->fragmentAtIndex(0);
    for (const QYSnippetPart::Ptr& candidate : snippet->parts())
        if (!fragmentUUID.isEmpty() && candidate->UUID() == fragmentUUID)
            part = candidate;
    m_displayedSnippet = snippet;
    m_displayedPart = part;
    m_label->setText(part && snippet->hasMultipleParts()
                         ? snippet->title() + QStringLiteral(" - ") + part->title()
                         : snippet->title());
    QYMulticastDelegateHandler::globalHandler().noteDisplayedFragmentChanged(part, snippet, this);
}
